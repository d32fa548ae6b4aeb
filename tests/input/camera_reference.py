#!/usr/bin/env python3
"""Reference values for camera_test.cpp and the frame-rate case of app_test.cpp.

Written from the camera's formulas on paper, not from the C++, and run by hand:

    python3 tests/input/camera_reference.py

It prints the start state of the camera golden test as hex float literals and
every expected value as a 64-bit or 32-bit pattern, ready to paste.

Python floats are IEEE doubles; math.sin and math.cos are the platform's libm,
math.sqrt is correctly rounded, and nothing is fused. A 32-bit product or sum
is done in double on 32-bit inputs and then rounded to 32 bits: double has more
than 2*24+2 bits, so that equals the correctly rounded 32-bit operation.
"""

import math
import struct

EPS = 1e-10
FOCAL = struct.unpack('<d', struct.pack('<Q', 0x3FFBB67AE8584CA9))[0]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits64(x):
    return '0x%016X' % struct.unpack('<Q', struct.pack('<d', x))[0]


def bits32(x):
    return '0x%08X' % struct.unpack('<I', struct.pack('<f', x))[0]


# ---- input ------------------------------------------------------------------

def move_dir(keys):
    """keys: a string of the held movement keys among 'wsadul' (u space, l shift)."""
    d0 = d1 = d2 = 0.0
    if 'w' in keys:
        d2 += 1.0
    if 's' in keys:
        d2 -= 1.0
    if 'a' in keys:
        d0 -= 1.0
    if 'd' in keys:
        d0 += 1.0
    if 'u' in keys:
        d1 += 1.0
    if 'l' in keys:
        d1 -= 1.0
    length = math.sqrt((d0 * d0 + d1 * d1) + d2 * d2)
    if length > EPS:
        d0, d1, d2 = d0 / length, d1 / length, d2 / length
    return [d0, d1, d2]


def orbit_delta(orbit, dx, dy):
    return [dx, dy] if orbit else [0.0, 0.0]


# ---- camera -----------------------------------------------------------------

def dot4(a, b):
    s = 0.0
    for i in range(4):
        s = s + a[i] * b[i]
    return s


def normalized(v):
    length = math.sqrt(dot4(v, v))
    if length > EPS:
        return [c / length for c in v]
    return list(v)


class Camera:
    def __init__(self):
        self.pos = [0.0, 0.0, 0.0, 1.0]
        self.forward = [0.0, 0.0, -1.0, 0.0]
        self.up = [0.0, 1.0, 0.0, 0.0]
        self.right = [1.0, 0.0, 0.0, 0.0]
        self.speed = 2.0
        self.orbit_sens = 0.003
        self.fs_near = 0.01
        self.fs_far = 3.14


def reorthonormalize(c):
    c.pos = normalized(c.pos)

    d = dot4(c.pos, c.forward)
    c.forward = [c.forward[i] - d * c.pos[i] for i in range(4)]
    c.forward = normalized(c.forward)

    d = dot4(c.pos, c.up)
    c.up = [c.up[i] - d * c.pos[i] for i in range(4)]
    d = dot4(c.forward, c.up)
    c.up = [c.up[i] - d * c.forward[i] for i in range(4)]
    c.up = normalized(c.up)

    f, u = c.forward, c.up
    c.right = normalized([f[1] * u[2] - f[2] * u[1],
                          f[2] * u[0] - f[0] * u[2],
                          f[0] * u[1] - f[1] * u[0],
                          0.0])


def update(c, keys, orbit, dx, dy, scroll, dt):
    md = move_dir(keys)
    ob = orbit_delta(orbit, dx, dy)
    step = dt * c.speed

    tangent = [(md[0] * c.right[k] + md[1] * c.up[k]) + md[2] * c.forward[k] for k in range(4)]
    v_len = math.sqrt(dot4(tangent, tangent))
    if v_len > EPS:
        angle = v_len * step
        ca, sa = math.cos(angle), math.sin(angle)
        inv = 1.0 / v_len
        c.pos = [ca * c.pos[k] + (sa * tangent[k]) * inv for k in range(4)]

    yaw = (-ob[0]) * c.orbit_sens
    pitch = ob[1] * c.orbit_sens
    if abs(yaw) > EPS:
        cy, sy = math.cos(yaw), math.sin(yaw)
        f, r = c.forward, c.right
        c.forward = [cy * f[i] + sy * r[i] for i in range(4)]
        c.right = [(-sy) * f[i] + cy * r[i] for i in range(4)]
    if abs(pitch) > EPS:
        cp, sp = math.cos(pitch), math.sin(pitch)
        f, u = c.forward, c.up
        c.forward = [cp * f[i] + sp * u[i] for i in range(4)]
        c.up = [(-sp) * f[i] + cp * u[i] for i in range(4)]

    reorthonormalize(c)

    s = c.speed + 0.5 * scroll
    c.speed = s if s > 0.1 else 0.1


def view(c):
    return list(c.right) + list(c.up) + [-x for x in c.forward] + list(c.pos)


def mvp(c, aspect):
    v = view(c)
    near, far = c.fs_near, c.fs_far
    p = [0.0] * 16
    p[0] = f32(FOCAL / aspect)
    p[5] = f32(FOCAL)
    p[10] = f32((far + near) / (near - far))
    p[11] = -1.0
    p[14] = f32(((2.0 * far) * near) / (near - far))
    out = [0.0] * 16
    for j in range(4):
        b = [f32(v[j * 4 + k]) for k in range(4)]
        for i in range(4):
            s = 0.0
            for k in range(4):
                s = f32(s + f32(p[k * 4 + i] * b[k]))
            out[j * 4 + i] = s
    return out


def fps_step(fps, dt):
    if dt > 0:
        return 0.95 * fps + 0.05 * (1.0 / dt)
    return fps


# ---- the golden scenario ----------------------------------------------------

def rotate(vectors, a, b, angle):
    """Turns every vector in the plane of axes a and b."""
    ca, sa = math.cos(angle), math.sin(angle)
    for v in vectors:
        va, vb = v[a], v[b]
        v[a], v[b] = ca * va - sa * vb, sa * va + ca * vb


def start_camera():
    """A turned frame, then nudged off unit length and orthogonality by ~1e-6."""
    c = Camera()
    vs = [c.pos, c.forward, c.up, c.right]
    rotate(vs, 3, 2, 0.7)
    rotate(vs, 0, 1, -0.4)
    rotate(vs, 0, 3, 1.1)
    rotate(vs, 1, 2, 0.25)
    c.pos = [x * (1.0 + 3e-6) for x in c.pos]
    c.forward = [c.forward[i] + 2e-6 * c.pos[i] - 1e-6 * c.up[i] for i in range(4)]
    c.up = [c.up[i] * (1.0 - 4e-6) + 1.5e-6 * c.forward[i] for i in range(4)]
    c.right = [c.right[i] + 5e-6 * c.up[i] for i in range(4)]
    c.speed = 2.0
    return c


# keys, orbit held, dx, dy, scroll, dt
FRAMES = [
    ('nothing moves', '', False, 0.0, 0.0, 0.0, 1.0 / 60.0),
    ('walk s+d+space, yaw and pitch, scroll up', 'sdu', True, 37.0, -23.0, 1.5, 0.05),
    ('walk s+a at the new speed, turn, scroll down', 'sa', True, -11.0, 64.5, -0.5, 0.02),
    ('clock went back, walk w+shift, pitch only', 'wl', True, 0.0, -5.0, 0.0, -0.01),
]

ASPECT = 1280.0 / 720.0


def hexlits(v):
    return '{' + ', '.join(float.hex(x) for x in v) + '}'


def vec64(v):
    return '{' + ', '.join(bits64(x) for x in v) + '}'


def vec32(v):
    return '{' + ', '.join(bits32(x) for x in v) + '}'


def main():
    c = start_camera()
    print('start state (hex float literals):')
    print('  pos     =', hexlits(c.pos))
    print('  forward =', hexlits(c.forward))
    print('  up      =', hexlits(c.up))
    print('  right   =', hexlits(c.right))
    print('  speed   =', float.hex(c.speed))
    print()
    for name, keys, orbit, dx, dy, scroll, dt in FRAMES:
        update(c, keys, orbit, dx, dy, scroll, dt)
        print('after:', name, '(dt', repr(dt) + ')')
        print('  pos     =', vec64(c.pos))
        print('  forward =', vec64(c.forward))
        print('  up      =', vec64(c.up))
        print('  right   =', vec64(c.right))
        print('  speed   =', bits64(c.speed))
    print()
    print('view of the final camera:', vec64(view(c)))
    print('mvp of the final camera, aspect 1280/720:', vec32(mvp(c, ASPECT)))
    print()

    rest = Camera()
    print('initial camera, view:', vec64(view(rest)))
    update(rest, '', False, 0.0, 0.0, 0.0, 1.0 / 60.0)
    print('after a frame without input, view:', vec64(view(rest)))
    print()

    # Turned to face +z: every zero of forward is +0, so the view's column 2
    # is (-0, -0, -1, -0) and rows 0 and 1 of that column are sums of four -0.
    t = Camera()
    t.forward = [0.0, 0.0, 1.0, 0.0]
    t.right = [-1.0, 0.0, 0.0, 0.0]
    print('facing +z, view:', vec64(view(t)))
    print('facing +z, mvp, aspect 1280/720:', vec32(mvp(t, ASPECT)))
    print()

    # The frame rate over two frames from a start-up reading of 0: each step
    # and the end result tell 0.05 * (1.0 / dt) from 0.05 / dt.
    readings = [0.0, 0.2778264402048813, 0.5]
    fps = wrong = 0.0
    for i in range(1, len(readings)):
        dt = readings[i] - readings[i - 1]
        fps = fps_step(fps, dt)
        wrong = 0.95 * wrong + 0.05 / dt
        print('fps after reading %r: %s (0.05/dt throughout would give %s)'
              % (readings[i], bits64(fps), bits64(wrong)))

if __name__ == '__main__':
    main()
