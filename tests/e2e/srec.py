"""A firmware image as an S-record file holds it, for checking what a
download carried: its size from 8000 on, and the checksum Start firmware
download announces (the low 16 bits of the sum of its first 4C00 bytes)."""


def image(path):
    """(size, checksum) of the S1 records' image from 8000, gaps as 0."""
    memory = {}
    for record in open(path):
        if record.startswith("S1"):
            count, address = int(record[2:4], 16), int(record[4:8], 16)
            for k in range(count - 3):
                memory[address - 0x8000 + k] = int(record[8 + 2 * k:10 + 2 * k], 16)
    size = max(memory) + 1
    return size, sum(memory.get(k, 0) for k in range(min(size, 0x4C00))) & 0xFFFF
