/* The floor the converter's stores are measured against: a static C program doing only
   the file work a crash-safe store must do, on a real WAD. It reads the header, writes
   one block of the lump's size plus the directory's at the end of the file, flushes,
   writes the header's 8 bytes (as they were, so the file stays the WAD it was) and
   flushes again. No sound is decoded, no directory read or planned.
   Usage: wad_io_floor WAD LUMP_SIZE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: wad_io_floor WAD LUMP_SIZE\n");
        return 2;
    }
    const int wad = open(argv[1], O_RDWR | O_CLOEXEC);
    unsigned char header[12];
    struct stat status;
    if (wad < 0 || pread(wad, header, sizeof header, 0) != (ssize_t)sizeof header ||
        fstat(wad, &status) != 0)
        return 1;
    const uint32_t count = (uint32_t)header[4] | (uint32_t)header[5] << 8 |
                           (uint32_t)header[6] << 16 | (uint32_t)header[7] << 24;
    const size_t size = (size_t)strtoul(argv[2], NULL, 10) + (size_t)count * 16;
    unsigned char* block = calloc(size ? size : 1, 1);
    if (block == NULL || pwrite(wad, block, size, status.st_size) != (ssize_t)size ||
        fdatasync(wad) != 0 || pwrite(wad, header + 4, 8, 4) != 8 || fdatasync(wad) != 0)
        return 1;
    return close(wad) == 0 ? 0 : 1;
}
