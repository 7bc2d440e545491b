"""Trees of the FTP client's own tests (tests/ftp_layer), below client/ in the real servers' tree."""
import tree


def build(root):
    # Directory names with quotes: how each server quotes them in its 257 reply to PWD.
    for name in ('a"b"c', 'a""b', 'x" y', 'end"'):
        tree.write(root, "client/q/" + name + "/f.txt", 1)
