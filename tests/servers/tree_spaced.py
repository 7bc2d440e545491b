"""Paths holding spaces: vsftpd's STAT takes its argument whole, pure-ftpd's splits it (into
/spaced/a and b, both of which exist here, so that a split listing has something to show)."""
import tree


def build(root):
    tree.write(root, "spaced/a b/c d/e.txt", 2)
    tree.write(root, "spaced/a b/f.txt", 3)
    tree.write(root, "spaced/a/g.txt", 4)
    tree.write(root, "spaced/b/h.txt", 5)
