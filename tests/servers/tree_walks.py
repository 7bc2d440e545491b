"""A tree of plain directories below walks/ that whole walks are checked against, entry by entry,
on every real server (tests/engine/served_tree_test.cpp): 8 directories of 6 each (two of them
with 4000 files more), files of distinct sizes and times, a name with a leading blank and a
Japanese one."""
import tree

LONG = 4000  # files in d0 and d4: below the 10000 entries pure-ftpd lists
RECENT = ["walks/d1/s1/f0.txt", "walks/d6/top.txt"]


def build(root):
    k = 0
    for d in range(8):
        for s in range(6):
            for f in range(6):
                k += 1
                tree.write(root, "walks/d%d/s%d/f%d.txt" % (d, s, f), k * 37 % 5000,
                           mtime=tree.utc(2019, 1 + k % 12, 1 + k % 28, k % 24, k % 60, k * 7 % 60))
        if d in (0, 4):  # long listings: the next CWD, sent ahead, comes while one is sent
            for f in range(LONG):
                tree.write(root, "walks/d%d/many-%04d.dat" % (d, f), f % 100,
                           mtime=tree.utc(2020, 1, 1 + f % 28))
        tree.write(root, "walks/d%d/top.txt" % d, d + 1, mtime=tree.utc(2018, 12, 31, 23, 59, d))
        tree.write(root, "walks/d%d/top.bin" % d, 1000000 + d, mtime=tree.utc(2017, 6, 15, 12, 0, 0))
    tree.write(root, "walks/d3/s2/ leading space.txt", 5, mtime=tree.utc(2015, 8, 17, 10, 20, 30))
    tree.write(root, "walks/d5/日本語.txt", 6, mtime=tree.utc(2016, 3, 4, 5, 6, 7))
    tree.set_dir_time(root, "walks/d2", tree.utc(2023, 5, 6, 7, 8, 9))
