"""Trees of the listing-engine tests, below engine/ in the real servers' tree."""
import os

import tree


def _nest(root, top, levels):
    rel = top + "/d" * levels
    tree.write(root, rel + "/leaf.txt", 1)


def build(root):
    # 40 levels: past the 31 that a 128-byte tree prefix would hold
    _nest(root, "engine/deep40", 40)
    # 210 levels: past the walker's depth limit of 200
    _nest(root, "engine/deep210", 210)
    # a directory that cannot be entered, between ordinary siblings
    tree.write(root, "engine/mixed/locked/hidden.txt", 1)
    tree.write(root, "engine/mixed/open/f.txt", 1)
    tree.write(root, "engine/mixed/z.txt", 2)
    japanese(root)
    encodings(root)
    # a backslash is just a byte of a name: a URL names it as %5C
    tree.write(root, "engine/back\\slash/inside.txt", 1)


LOCKED = ["engine/mixed/locked"]


def japanese(root):
    # 表: in UTF-8 for the native client, in CP932 bytes (95 5C) for the ANSI Windows build
    tree.write(root, "engine/jp/表/inside.txt", 1)
    tree.write(root, b"engine/jp/\x95\x5c/inside.txt", 1)


def encodings(root):
    # 日本語 in Shift_JIS bytes (no 0x5C in them): listed in the listing's encoding, entered by
    # the server's own bytes
    tree.write(root, "engine/sjis/".encode() + "日本語".encode("cp932") + b"/inside.txt", 1)
    # UTF-8 names as a UTF-8 server lists them: held by CP932 (表 ends in 0x5C there) or not (é)
    tree.write(root, "engine/names/表.txt", 2)
    tree.write(root, "engine/names/café.txt", 3)
    tree.write(root, "engine/names/日本語フォルダ/a.txt", 1)
