"""The directory trees the test FTP servers serve: one place, so every test agrees on them.

build(root) makes the tree the real servers serve; build_scripted(root) the small one behind the
scripted server. Add to the real servers' tree in a module tree_<what>.py of this folder with a
build(root) of its own (and optional LOCKED/RECENT lists of relative paths); it is found by its
name. The stamp is a hash of this folder's tree*.py sources, so any edit rebuilds.
"""

import calendar
import glob
import hashlib
import os
import shutil
import time


def utc(year, month, day, hour=0, minute=0, second=0):
    return calendar.timegm((year, month, day, hour, minute, second))


FILE_TIME = utc(2021, 4, 5, 6, 7, 8)
DOCS_TIME = utc(2022, 1, 2, 3, 4, 5)
OLD_TIME = utc(2001, 2, 3, 4, 5, 6)
DIR_TIME = utc(2020, 2, 3, 4, 5, 6)  # every directory not given a time of its own
RECENT_AGE = 10 * 86400
BIG_COUNT = 10300


def _bytes(path):
    return path if isinstance(path, bytes) else path.encode("utf-8")


def write(root, rel, size=0, mtime=FILE_TIME, fill=b"x"):
    """A file of `size` bytes; big ones are sparse (truncate), so they cost no disk."""
    path = os.path.join(_bytes(root), _bytes(rel))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        if size <= 1 << 20:
            f.write((fill * size)[:size])
        else:
            f.truncate(size)
    os.utime(path, (mtime, mtime))


def mkdir(root, rel):
    os.makedirs(os.path.join(_bytes(root), _bytes(rel)), exist_ok=True)


def symlink(root, rel, target, mtime=FILE_TIME):
    path = os.path.join(_bytes(root), _bytes(rel))
    os.symlink(_bytes(target), path)
    os.utime(path, (mtime, mtime), follow_symlinks=False)


_dir_times = []


def set_dir_time(root, rel, mtime):
    """Applied once the tree is complete, since adding entries changes a directory's time."""
    _dir_times.append((os.path.join(_bytes(root), _bytes(rel)), mtime))


def set_recent(root, rel):
    """Recent = RECENT_AGE ago, whole minutes (listings show HH:MM); redone at every start."""
    t = int(time.time()) - RECENT_AGE
    t -= t % 60
    path = os.path.join(_bytes(root), _bytes(rel))
    os.utime(path, (t, t))


def pub(root):
    # The basic example: two levels, known sizes and times.
    write(root, "pub/docs/a.txt", 3)
    write(root, "pub/docs/b.txt", 1000)
    write(root, "pub/readme.txt", 12)
    set_dir_time(root, "pub/docs", DOCS_TIME)


def kinds(root):
    # One of every kind of entry a listing parser or a client can trip over.
    write(root, "kinds/two words.txt", 9)
    symlink(root, "kinds/loop", ".")
    symlink(root, "kinds/file-link", "two words.txt")
    write(root, "kinds/five.bin", 5 * 1024 ** 3)
    write(root, "kinds/two-gib-plus.bin", 2 * 1024 ** 3 + 1)
    write(root, "kinds/recent.txt", 4)
    write(root, "kinds/old.txt", 5, mtime=OLD_TIME)
    write(root, "kinds/日本語.txt", 6)
    write(root, "kinds/表.txt", 7)
    write(root, "kinds/日本語フォルダ/a.txt", 1)


def patterns(root):
    for name in ("x.html", "y.jpg", "z.gif", "w.txt", "UPPER.HTML", "noext", "sub/k.html"):
        write(root, "patterns/" + name, 1)


def empty_and_locked(root):
    mkdir(root, "empty")
    write(root, "locked/secret.txt", 6)


def big(root):
    # More entries than pure-ftpd lists (10000) and than one 10240-entry block.
    mkdir(root, "big")
    base = os.path.join(_bytes(root), b"big")
    for i in range(BIG_COUNT):
        fd = os.open(os.path.join(base, b"f%05d" % i), os.O_WRONLY | os.O_CREAT, 0o644)
        os.close(fd)
        os.utime(os.path.join(base, b"f%05d" % i), (FILE_TIME, FILE_TIME))


import tree_engine  # noqa: E402  (the engine tests' own trees)

SECTIONS = [pub, kinds, patterns, empty_and_locked, big, tree_engine.build]

LOCKED = ["locked"] + tree_engine.LOCKED
RECENT = ["kinds/recent.txt"]


def scripted(root):
    # What the scripted server lists: pub as on the real servers, a few odd entries, and the
    # long directories its slow mode trickles out.
    pub(root)
    write(root, "misc/two words.txt", 5)
    write(root, "misc/five.bin", 5 * 1024 ** 3)
    mkdir(root, "misc/sub")
    for i in range(20):
        write(root, "steady/t%02d" % i, 1)
    for i in range(300):
        write(root, "slow/s%03d" % i, 1)


def _version():
    h = hashlib.sha256()
    for path in sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tree*.py"))):
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def _remove(root):
    if not os.path.lexists(root):
        return
    # Locked folders first need their permissions back, or rmtree cannot enter them.
    for dirpath, dirnames, _ in os.walk(root):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            if not os.path.islink(p):
                os.chmod(p, 0o755)
    shutil.rmtree(root)


def _set_dir_times(root):
    for dirpath, dirnames, _ in os.walk(root):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            if not os.path.islink(p):
                os.utime(p, (DIR_TIME, DIR_TIME))
    os.utime(root, (DIR_TIME, DIR_TIME))
    for path, mtime in _dir_times:
        os.utime(path, (mtime, mtime))
    del _dir_times[:]


def _build(root, builders, locked, recent, name):
    stamp = root + ".stamp"
    version = _version() + " " + name
    fresh = False
    try:
        with open(stamp) as f:
            fresh = f.read().strip() == version and os.path.isdir(root)
    except OSError:
        pass
    if not fresh:
        if os.path.exists(stamp):
            os.unlink(stamp)
        _remove(root)
        os.makedirs(root)
        for b in builders:
            b(root)
        _set_dir_times(root)
        for rel in locked:
            os.chmod(os.path.join(root, rel), 0)
    for rel in recent:
        set_recent(root, rel)
    if not fresh:
        with open(stamp, "w") as f:
            f.write(version + "\n")
    return not fresh


def _extensions():
    import importlib
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "tree_*.py"))):
        yield importlib.import_module(os.path.basename(path)[:-3])


def build(root):
    """The real servers' tree under `root`; returns True when it had to be (re)made."""
    os.umask(0o022)
    builders, locked, recent = list(SECTIONS), list(LOCKED), list(RECENT)
    for mod in _extensions():
        builders.append(mod.build)
        locked += getattr(mod, "LOCKED", [])
        recent += getattr(mod, "RECENT", [])
    return _build(root, builders, locked, recent, "main")


def build_scripted(root):
    os.umask(0o022)
    return _build(root, [scripted], [], [], "scripted")
