"""Trees of the FTP client's own tests (tests/ftp_layer), below client/ in the real servers' tree."""
import tree


def build(root):
    # Directory names with quotes: how each server quotes them in its 257 reply to PWD.
    for name in ('a"b"c', 'a""b', 'x" y', 'end"'):
        tree.write(root, "client/q/" + name + "/f.txt", 1)
    # A walk root with links back up to itself and above it, and one to a directory elsewhere.
    w = "client/guard/w"
    tree.write(root, w + "/f.txt", 1)
    tree.mkdir(root, w + "/links")
    tree.symlink(root, w + "/links/up", "..")                # the walk root
    tree.symlink(root, w + "/links/top", "../..")            # client/guard, above it
    tree.symlink(root, w + "/links/slash", "../../../..")    # the tree's root
    tree.symlink(root, w + "/links/self", ".")
    tree.symlink(root, w + "/links/side", "../../other")     # not an ancestor
    tree.write(root, "client/guard/other/o.txt", 1)
