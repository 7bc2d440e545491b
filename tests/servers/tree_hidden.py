"""Names a server hides: dot files, which vsftpd lists only to LIST -a (kelvorftp-cli -a)."""
import tree


def build(root):
    tree.write(root, "hidden/visible", 1)
    tree.write(root, "hidden/.dotfile", 2)
    # a hidden directory, whose own listing (sent ahead behind its CWD) must ask for them too
    tree.write(root, "hidden/.dotdir/.inner", 3)
    tree.write(root, "hidden/.dotdir/seen", 4)
