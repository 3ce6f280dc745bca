#!/usr/bin/python3
"""counting_share.py - the share stand-in (latencyfs.py, given by its path) with a count of the
requests it serves, by kind, for scripts/bench.sh --share.

usage: counting_share.py LATENCYFS_PY BACKING_DIR MOUNT_POINT DELAY_MS

A look-up of the name "__requests__" at the top of the mount (stat MOUNT_POINT/__requests__)
writes the counts so far to BACKING_DIR/../requests.txt, a line "KIND COUNT" for each kind, and
is answered "no such file"; that look-up itself is not counted.
"""
import errno
import importlib.util
import os
import sys
import threading
from collections import Counter

if len(sys.argv) != 5:
    sys.exit(__doc__)
found = importlib.util.spec_from_file_location('latencyfs', sys.argv[1])
latencyfs = importlib.util.module_from_spec(found)
found.loader.exec_module(latencyfs)

backing, mount, delay = sys.argv[2], sys.argv[3], float(sys.argv[4]) / 1000.0
counts_path = os.path.join(os.path.dirname(os.path.abspath(backing)), 'requests.txt')
counts = Counter()
lock = threading.Lock()


class Counting(latencyfs.Latency):
    def __call__(self, op, *args):
        if op == 'getattr' and args and args[0] == '/__requests__':
            with lock:
                lines = ''.join('%s %d\n' % item for item in sorted(counts.items()))
            with open(counts_path + '.part', 'w') as f:
                f.write(lines)
            os.replace(counts_path + '.part', counts_path)
            raise latencyfs.FuseOSError(errno.ENOENT)
        with lock:
            counts[op] += 1
        return super().__call__(op, *args)


latencyfs.FUSE(Counting(backing, delay), mount, foreground=True, nothreads=False,
               allow_other=True, use_ino=True)
