#!/usr/bin/env python3
"""The C library's file calls a test program imports: the undefined dynamic
symbols of the program and of every shared library it loads (ldd), kept
where they are file calls (FILE_CALLS below). Written one name a line to
the output; the shim test (ShimReach, tests/app/callfaults) calls each
name there once through the shim armed to fail it, and fails for a name
the shim does not stand in for, does not fail, or the test has no probe
for, so a new call the program comes to import joins the sweep or is named.

    shim_imports.py OUTPUT PROGRAM...
"""
import re
import subprocess
import sys

# The C library's calls on files, folders and descriptors of files.
FILE_CALLS = set("""
open open64 openat openat64 __open_2 __open64_2 __openat_2 __openat64_2 creat creat64
mkstemp mkstemp64 mkostemp mkostemp64 mkdtemp
read __read_chk pread pread64 readv preadv preadv2 write pwrite pwrite64 writev pwritev pwritev2
sendfile sendfile64 copy_file_range splice
lseek lseek64 fsync fdatasync syncfs close close_range
rename renameat renameat2 ftruncate ftruncate64 truncate truncate64
opendir fdopendir readdir readdir64 readdir_r readdir64_r scandir scandir64
stat stat64 lstat lstat64 fstat fstat64 fstatat fstatat64 newfstatat statx
__xstat __xstat64 __lxstat __lxstat64 __fxstat __fxstat64 __fxstatat __fxstatat64
access faccessat eaccess euidaccess
chmod fchmod fchmodat chown fchown lchown fchownat
mkdir mkdirat rmdir unlink unlinkat remove link linkat symlink symlinkat
statfs statfs64 fstatfs fstatfs64 statvfs statvfs64 fstatvfs fstatvfs64
posix_fallocate posix_fallocate64 fallocate fallocate64 mmap mmap64 dup dup2 dup3
fopen fopen64 freopen freopen64 fdopen fread fread_unlocked fgets fgetc getc
fwrite fwrite_unlocked fputs fputc putc fflush fclose fseek fseeko fseeko64
fcntl fcntl64 readlink readlinkat realpath __realpath_chk canonicalize_file_name
getcwd __getcwd_chk get_current_dir_name
utime utimes lutimes futimes futimesat utimensat futimens
""".split())


def imports(program):
    files = [program]
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=False).stdout
    for line in out.splitlines():
        m = re.search(r"=>\s*(/\S+)", line)
        if m:
            files.append(m.group(1))
    # One nm for all of them: each start of nm loads the linker plug-ins
    # (about a fifth of a second), which was most of the time of a run over
    # the program's hundred libraries. Its lines of file names ("name:")
    # are no calls of the list.
    nm = subprocess.run(["nm", "-D", "--undefined-only"] + files, capture_output=True, text=True,
                        check=False).stdout
    names = set()
    for line in nm.splitlines():
        parts = line.split()
        if parts:
            names.add(parts[-1].split("@")[0])
    return names


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    found = set()
    for program in sys.argv[2:]:
        found |= imports(program) & FILE_CALLS
    text = "".join(name + "\n" for name in sorted(found))
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
