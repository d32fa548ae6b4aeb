#!/usr/bin/env python3
"""Reference values for generateS3Points, made independently of the C++ code.

Run by hand, not by CI:

    python3 tests/gpu_rt/s3_points_reference.py [n [count [azimuth|psi]]]
    python3 tests/gpu_rt/s3_points_reference.py --psi-search MAX_N

Python floats are IEEE doubles rounded to nearest, so each step below is the
same double operation as in the product; struct.pack('<f', x) rounds to the
nearest f32 (ties to even).

Prints records of an n-point list (default 100000) whose stored floats change
when the azimuth is formed as (i * 2pi) * phi instead of i * (2pi*phi), or psi
as t * (2pi*phi) instead of (t * 2pi) * phi. Only records whose floats stay
the same when every acos/sin/cos result moves by up to ULPS units in the last
place are kept: the values must not depend on which accurate math library ran.
When mpmath is installed, each kept record is also recomputed with correctly
rounded acos/sin/cos and must agree.

The psi regrouping moves psi by one ulp at most, which reaches an f32 only
where the sine or cosine of psi nearly vanishes: no record of n = 1000 or
n = 100000 changes. --psi-search lists (n, i) where one does.
"""

import itertools
import math
import struct
import sys

GOLDEN_RATIO = 1.618033988749895
TWO_PI = 6.283185307179586
TWO_PI_PHI = 10.166407384630519
ULPS = 4

assert struct.pack('<d', GOLDEN_RATIO).hex() == 'a8f4979b77e3f93f'
assert struct.pack('<d', TWO_PI).hex() == '182d4454fb211940'
assert struct.pack('<d', TWO_PI_PHI).hex() == '199a455933552440'
assert TWO_PI * GOLDEN_RATIO == TWO_PI_PHI


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def nudge(x, ulps):
    for _ in range(abs(ulps)):
        x = math.nextafter(x, math.inf if ulps > 0 else -math.inf)
    return x


class Libm:
    """acos, sin and cos of the math module, each result moved by a number of ulps."""

    def __init__(self, shifts=(0,) * 7):
        self.shifts = shifts

    def acos(self, x):
        return nudge(math.acos(x), self.shifts[0])

    def sincos(self, x, which):
        k = 1 + 2 * which
        return nudge(math.sin(x), self.shifts[k]), nudge(math.cos(x), self.shifts[k + 1])


class CorrectlyRounded:
    def __init__(self):
        import mpmath
        self.mp = mpmath
        mpmath.mp.prec = 200

    def acos(self, x):
        return float(self.mp.acos(self.mp.mpf(x)))

    def sincos(self, x, which):
        del which
        v = self.mp.mpf(x)
        return float(self.mp.sin(v)), float(self.mp.cos(v))


def record(i, n, lib=Libm(), azimuth_grouped=False, psi_grouped=False):
    """The ten stored fields of record i as f32 bit patterns."""
    t = float(i) / float(n)
    inclination = lib.acos(1.0 - (t + t))
    azimuth = (float(i) * TWO_PI) * GOLDEN_RATIO if azimuth_grouped else float(i) * TWO_PI_PHI
    psi = t * TWO_PI_PHI if psi_grouped else (t * TWO_PI) * GOLDEN_RATIO
    sin_i, cos_i = lib.sincos(inclination, 0)
    sin_a, cos_a = lib.sincos(azimuth, 1)
    sin_p, cos_p = lib.sincos(psi, 2)
    p = [f32_bits((sin_i * sin_p) * cos_a), f32_bits((sin_i * sin_p) * sin_a),
         f32_bits(sin_i * cos_p), f32_bits(cos_i)]
    return p + p + [f32_bits(t), f32_bits(0.0 if i % 2 == 0 else 1.0)]


def robust(i, n, want):
    for shifts in itertools.product((-ULPS, 0, ULPS), repeat=7):
        if record(i, n, Libm(shifts)) != want:
            return False
    return True


def changed_records(n, **fault):
    return [i for i in range(n) if record(i, n, **fault) != record(i, n)]


def psi_search(max_n):
    """Lists (n, i) where t * (2pi*phi) changes a stored float.

    Only records with psi next to a multiple of pi/2 can show one ulp of psi
    in an f32, so only those are tried: i nearest n * k / (4 phi).
    """
    for n in range(2, max_n + 1):
        for k in range(1, 7):
            i = round(n * k / (4.0 * GOLDEN_RATIO))
            if 0 < i < n and record(i, n, psi_grouped=True) != record(i, n):
                print(n, i)


def main():
    if sys.argv[1:2] == ['--psi-search']:
        psi_search(int(sys.argv[2]))
        return
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    only = sys.argv[3] if len(sys.argv) > 3 else None
    try:
        exact = CorrectlyRounded()
    except ImportError:
        exact = None

    faults = {'azimuth': changed_records(n, azimuth_grouped=True),
              'psi': changed_records(n, psi_grouped=True)}
    print(f'n = {n}: (i*2pi)*phi changes {len(faults["azimuth"])} records, '
          f't*(2pi*phi) changes {len(faults["psi"])}')

    # Up to `count` records, taken in turn from each regrouping's list and
    # spread over it; each must be insensitive to a few ulps of the math
    # library.
    pools = [iter(p[::max(1, len(p) // count)]) for name, p in faults.items() if p and only in (None, name)]
    chosen = []
    while pools and len(chosen) < count:
        for pool in list(pools):
            i = next(pool, None)
            if i is None:
                pools.remove(pool)
                continue
            want = record(i, n)
            if i in chosen or not robust(i, n, want):
                continue
            if exact is not None and record(i, n, exact) != want:
                continue
            chosen.append(i)
            if len(chosen) == count:
                break
    for i in sorted(chosen):
        bits = ', '.join(f'0x{b:08X}' for b in record(i, n))
        tags = ' '.join(name for name, changed in faults.items() if i in changed)
        print(f'{{{n}, {i}, {{{bits}}}}},  // {tags}')


if __name__ == '__main__':
    main()
