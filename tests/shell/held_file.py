#!/usr/bin/python3
"""A folder (a FUSE file system) with one file, NAME, whose every read waits until the test
answers it: a call of the program that reads the file then waits as long as the test wants, with
no time limit of the program's own in the way (the program refuses named pipes and devices).

    held_file.py MOUNT_POINT CONTROL_FOLDER NAME

The file is there only while CONTROL_FOLDER/armed exists. Reads are answered in the order they
began: the test writes the text of the next one into CONTROL_FOLDER/answer, which the waiting
read takes (and removes). CONTROL_FOLDER/waiting counts the reads that wait. Runs in the
foreground until the file system is unmounted.
"""
import errno
import os
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

SIZE = 4096  # what a stat shows; a read answers the text it is given, and then the end


class HeldFile(Operations):
    def __init__(self, control, name):
        self.control = control
        self.name = '/' + name
        self.mutex = threading.Lock()
        self.turn = threading.Condition(self.mutex)
        self.queue = []  # waiting reads, oldest first
        self.answers = {}  # file handle -> the bytes it was answered
        self.next_handle = 1

    def _armed(self):
        return os.path.exists(os.path.join(self.control, 'armed'))

    def getattr(self, path, fh=None):
        now = time.time()
        if path == '/':
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_atime=now, st_mtime=now, st_ctime=now)
        if path == self.name and self._armed():
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=SIZE,
                        st_atime=now, st_mtime=now, st_ctime=now)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return ['.', '..'] + ([self.name[1:]] if self._armed() else [])

    def open(self, path, flags):
        if path != self.name or not self._armed():
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EACCES)
        with self.mutex:
            handle = self.next_handle
            self.next_handle += 1
        return handle

    def _count_waiting(self):
        with open(os.path.join(self.control, 'waiting.tmp'), 'w') as out:
            out.write(str(len(self.queue)))
        os.replace(os.path.join(self.control, 'waiting.tmp'), os.path.join(self.control, 'waiting'))

    def read(self, path, size, offset, fh):
        with self.mutex:
            if fh not in self.answers:
                self.queue.append(fh)
                self._count_waiting()
                answer_file = os.path.join(self.control, 'answer')
                while True:
                    if self.queue[0] == fh and os.path.exists(answer_file):
                        with open(answer_file, 'rb') as given:
                            self.answers[fh] = given.read()
                        os.remove(answer_file)
                        self.queue.pop(0)
                        self._count_waiting()
                        self.turn.notify_all()
                        break
                    self.turn.wait(0.1)
            data = self.answers[fh]
        return data[offset:offset + size]

    def release(self, path, fh):
        with self.mutex:
            self.answers.pop(fh, None)
        return 0


if __name__ == '__main__':
    mount_point, control, name = sys.argv[1:4]
    # direct_io: a read answers what it has, not the size a stat showed.
    FUSE(HeldFile(control, name), mount_point, foreground=True, nothreads=False, direct_io=True)
