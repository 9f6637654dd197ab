"""The shared folder every server serves: three files and one large folder."""

import os

from install import chown_to_test_user


def _size_name(size):
    if size % (1 << 20) == 0:
        return f"{size >> 20}MiB"
    if size % 1024 == 0:
        return f"{size >> 10}KiB"
    return f"{size}B"


class Fixtures:
    def __init__(self, share, big, mid, small, entries):
        self.share = share
        self.big_name = f"file-{_size_name(big)}.bin"
        self.mid_name = f"file-{_size_name(mid)}.bin"
        self.small_name = f"file-{_size_name(small)}.bin"
        self.dir_name = f"dir-{entries}"
        self.sizes = {self.big_name: big, self.mid_name: mid, self.small_name: small}
        self.entries = entries

    def path(self, name):
        return os.path.join(self.share, name)

    def make(self):
        os.makedirs(self.share, exist_ok=True)
        chown_to_test_user(self.share)  # uploads land here
        for name, size in self.sizes.items():
            path = self.path(name)
            if os.path.exists(path) and os.path.getsize(path) == size:
                continue
            print(f"  making {name}", flush=True)
            with open(path + ".part", "wb") as f:
                left = size
                while left:
                    n = min(left, 1 << 20)
                    f.write(os.urandom(n))
                    left -= n
            os.replace(path + ".part", path)
        folder = self.path(self.dir_name)
        os.makedirs(folder, exist_ok=True)
        present = len(os.listdir(folder))
        if present != self.entries:
            print(f"  making {self.dir_name} ({self.entries} entries)", flush=True)
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            for i in range(self.entries):
                with open(os.path.join(folder, f"entry-{i:06d}.txt"), "wb") as f:
                    f.write(b"x" * (i % 97))
        # Uploads left by an interrupted run.
        for name in os.listdir(self.share):
            if name.startswith("upload-"):
                os.remove(self.path(name))
