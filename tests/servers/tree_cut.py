"""Recursive listings ("STAT -R") cut short. pure-ftpd stops one at 10000 entries in all, without
a word, so /cut/a's 9985 files leave room for only part of /cut/b, and none for /cut/c; and it
goes 5 levels down at most, writing the heading of /levels/l1/l2/l3/l4/l5 with nothing under it."""
import os

import tree


def build(root):
    tree.mkdir(root, "cut/a")
    base = os.path.join(tree._bytes(root), b"cut", b"a")
    for i in range(9985):
        path = os.path.join(base, b"a%04d" % i)
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT, 0o644))
        os.utime(path, (tree.FILE_TIME, tree.FILE_TIME))
    for i in range(20):
        tree.write(root, "cut/b/b%02d.txt" % i, i)
    for i in range(3):
        tree.write(root, "cut/c/c%d.txt" % i, i)
    rel = "levels"
    for i in range(1, 8):
        rel += "/l%d" % i
        tree.write(root, rel + "/f%d.txt" % i, i)
