#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_registration beside this script: inputs
that once gave NaNs or stopped the debug configuration, and a few ordinary
scenes. Layout: method byte, clock byte, flags byte, then per pair six
little-endian float32 (A[i], then B[i])."""
import math
import os
import random
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "registration")


FOUND = {
    "subnormal_rotation_method2": (
        "0200400000404000000000000000000000000000c8ff42a2b1000000000001c9f11a0000"
        "000000000034bcd3b1db000000000000000001c9f19a000000000000000000000000bca2"
        "b15b000000000000000001c9f11a00000000000000000000000000000000bca2b1db0000"
        "00000000000001c9f19a"
    ),
    "subnormal_rotation2_method2": (
        "02ff010000803f0000001000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000050000000000000000002100"
        "00000000000035000000000040000040400000000000000000000000200000803f000000"
        "400000038b013cdd91cdbe9d34b13fed70663ff4d77c3ed21d853fa231"
    ),
}


def write(name, method, pairs, clock=200, animate=1):
    data = bytes([method & 0xFF, clock, animate])
    for a, b in pairs:
        data += struct.pack("<6f", *a, *b)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def rotation(axis, angle):
    x, y, z = axis
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    c, s = math.cos(angle), math.sin(angle)
    return [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
            [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
            [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]


def moved(points, r, offset, scale=1.0):
    return [tuple(scale * sum(r[i][k] * p[k] for k in range(3)) + offset[i] for i in range(3))
            for p in points]


def main():
    os.makedirs(HERE, exist_ok=True)
    # Nearly opposite pairs: the debug checks of method 1 stopped the program.
    write("near_opposite_method1", 1,
          [((0.6, -0.3, 0.9), (-0.60001228, 0.30001011, -0.89998844)),
           ((-0.6, 0.3, -0.9), (0.60001228, -0.30001011, 0.89998844))])
    # A subnormal coordinate: method 2's decomposition gave NaN.
    write("subnormal_method2", 2, [((0, 0, 0), (1e-40, 0, 0)), ((0, 0, -1), (0, 0, -1))])
    # List A on one point: scale 0, whose blend and bake gave NaN.
    write("zero_scale_method2", 2, [((1, 2, 3), (0, 0, 0)), ((1, 2, 3), (0, 0, 1))], clock=255)
    # List B within 1e-22 of its centroid, list A spread by 1e17: the scale
    # overflowed the float range.
    far = [(1e17, 0, 0), (-1e17, 0, 0), (0, 1e17, 0), (0, 0, -1e17)]
    write("tiny_spread_method2", 2, [(a, tuple(1e-39 * v for v in a)) for a in far])
    # Inputs the fuzzer found, as bytes: rows of method 2's cross-covariance
    # near 1e-36, whose rotations in the decomposition had subnormal lengths.
    for name, hex_bytes in FOUND.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(bytes.fromhex(hex_bytes))
    rng = random.Random(7)
    for n_scene in range(4):
        points = [tuple(rng.uniform(-2, 2) for _ in range(3)) for _ in range(12)]
        r = rotation([rng.uniform(-1, 1) for _ in range(3)], rng.uniform(0, 2 * math.pi))
        offset = [rng.uniform(-1, 1) for _ in range(3)]
        scale = 1.0 if n_scene < 3 else 1.7
        images = moved(points, r, offset, scale)
        images = [tuple(v + rng.uniform(-0.01, 0.01) for v in p) for p in images]
        for method in range(4):
            write("scene%d_method%d" % (n_scene, method), method, list(zip(points, images)),
                  clock=rng.randrange(256))


if __name__ == "__main__":
    main()
