#!/usr/bin/env python3
"""Drawing code for the launcher's pictures and icon.

Writes one standalone SVG file per picture into the folder given as the only
argument. The pictures share a small vocabulary (white shaded figures, oblique
cubes, the crimson accent) so the set keeps one style; render.sh turns the SVG
files into the bitmaps the program ships.
"""

import math
import os
import sys

CRIMSON = "#B22245"
TEXT_GREY = "#4A4F57"
FONT = "Liberation Sans"

# Light falls from the upper left on every shaded shape.
LIGHT = (-0.62, -0.78)


def fmt(v):
    return f"{v:.2f}".rstrip("0").rstrip(".")


def pts(points):
    return " ".join(f"{fmt(x)},{fmt(y)}" for x, y in points)


class Svg:
    """An SVG document under construction: defs and body kept apart."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.defs = []
        self.body = []
        self.ids = 0

    def new_id(self, stem):
        self.ids += 1
        return f"{stem}{self.ids}"

    def add(self, text):
        self.body.append(text)

    def define(self, text):
        self.defs.append(text)

    def text(self):
        return (
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.width}" '
            f'height="{self.height}" viewBox="0 0 {self.width} {self.height}">\n'
            "<defs>\n" + "\n".join(self.defs) + "\n</defs>\n"
            + "\n".join(self.body) + "\n</svg>\n"
        )


# ---------------------------------------------------------------- shading


def stops(pairs):
    out = []
    for offset, colour, *rest in pairs:
        opacity = f' stop-opacity="{fmt(rest[0])}"' if rest else ""
        out.append(f'<stop offset="{fmt(offset)}" stop-color="{colour}"{opacity}/>')
    return "".join(out)


WHITE_BALL = [(0, "#FFFFFF"), (0.42, "#FAFBFC"), (0.78, "#DCE1E8"), (1, "#AEB7C4")]
WHITE_ROD = [(0, "#FFFFFF"), (0.35, "#FBFCFD"), (0.72, "#DEE3EA"), (1, "#A9B2C0")]
EDGE = 'stroke="#7D889A" stroke-opacity="0.55" stroke-width="0.55"'


def ball_gradient(svg, cx, cy, r, colours=WHITE_BALL):
    gid = svg.new_id("b")
    fx, fy = cx + LIGHT[0] * r * 0.45, cy + LIGHT[1] * r * 0.45
    svg.define(
        f'<radialGradient id="{gid}" gradientUnits="userSpaceOnUse" cx="{fmt(fx)}" '
        f'cy="{fmt(fy)}" r="{fmt(r * 1.42)}" fx="{fmt(fx)}" fy="{fmt(fy)}">'
        + stops(colours) + "</radialGradient>"
    )
    return gid


def rod_gradient(svg, p1, p2, r, colours=WHITE_ROD):
    """Cylinder shading across the axis p1-p2, bright on the lit side."""
    ax, ay = p2[0] - p1[0], p2[1] - p1[1]
    length = math.hypot(ax, ay) or 1.0
    nx, ny = -ay / length, ax / length
    if nx * LIGHT[0] + ny * LIGHT[1] < 0:
        nx, ny = -nx, -ny
    mx, my = (p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2
    gid = svg.new_id("r")
    svg.define(
        f'<linearGradient id="{gid}" gradientUnits="userSpaceOnUse" '
        f'x1="{fmt(mx + nx * r * 0.9)}" y1="{fmt(my + ny * r * 0.9)}" '
        f'x2="{fmt(mx - nx * r)}" y2="{fmt(my - ny * r)}">' + stops(colours)
        + "</linearGradient>"
    )
    return gid


def capsule_path(p1, p2, r):
    ax, ay = p2[0] - p1[0], p2[1] - p1[1]
    length = math.hypot(ax, ay)
    if length < 1e-6:
        return (f"M {fmt(p1[0] - r)},{fmt(p1[1])} a {fmt(r)},{fmt(r)} 0 1 0 {fmt(2 * r)},0 "
                f"a {fmt(r)},{fmt(r)} 0 1 0 {fmt(-2 * r)},0 Z")
    nx, ny = -ay / length * r, ax / length * r
    a = (p1[0] + nx, p1[1] + ny)
    b = (p2[0] + nx, p2[1] + ny)
    c = (p2[0] - nx, p2[1] - ny)
    d = (p1[0] - nx, p1[1] - ny)
    return (f"M {fmt(a[0])},{fmt(a[1])} L {fmt(b[0])},{fmt(b[1])} "
            f"A {fmt(r)},{fmt(r)} 0 0 0 {fmt(c[0])},{fmt(c[1])} L {fmt(d[0])},{fmt(d[1])} "
            f"A {fmt(r)},{fmt(r)} 0 0 0 {fmt(a[0])},{fmt(a[1])} Z")


def rod(svg, p1, p2, r, colours=WHITE_ROD):
    gid = rod_gradient(svg, p1, p2, r, colours)
    svg.add(f'<path d="{capsule_path(p1, p2, r)}" fill="url(#{gid})" {EDGE}/>')


def ball(svg, c, r, colours=WHITE_BALL):
    gid = ball_gradient(svg, c[0], c[1], r, colours)
    svg.add(f'<circle cx="{fmt(c[0])}" cy="{fmt(c[1])}" r="{fmt(r)}" fill="url(#{gid})" {EDGE}/>')


def soft_shadow(svg, cx, cy, rx, ry, opacity=0.22):
    fid = svg.new_id("s")
    svg.define(
        f'<radialGradient id="{fid}">' + stops([(0, "#1E2A3A", opacity), (1, "#1E2A3A", 0)])
        + "</radialGradient>"
    )
    svg.add(f'<ellipse cx="{fmt(cx)}" cy="{fmt(cy)}" rx="{fmt(rx)}" ry="{fmt(ry)}" fill="url(#{fid})"/>')


# ---------------------------------------------------------------- figure


class Pose:
    """Joint angles of a figure, in degrees.

    lean tilts the spine (0 upright, positive towards the facing side).
    Arm and leg angles are absolute, measured from straight down, positive
    towards the facing side; the second value of each pair is the lower
    segment's angle, also absolute.
    """

    def __init__(self, lean=0.0, near_arm=(15, 15), far_arm=(-12, -12),
                 near_leg=(6, 6), far_leg=(-6, -6), head_tilt=0.0):
        self.lean = lean
        self.near_arm = near_arm
        self.far_arm = far_arm
        self.near_leg = near_leg
        self.far_leg = far_leg
        self.head_tilt = head_tilt


def unit(angle_deg):
    a = math.radians(angle_deg)
    return math.sin(a), math.cos(a)


def figure(svg, x, y, height, pose, facing=1, hold=None, hold_behind=None):
    """A rounded white figure; (x, y) is the pelvis, height the standing height.

    hold() draws the object carried in front of the body, between the body and
    the near arm; hold_behind() draws one behind the far arm.
    """
    k = height / 100.0

    def at(p, d, length):
        return p[0] + d[0] * length * k, p[1] + d[1] * length * k

    def limb_dir(angle):
        sx, cy = unit(angle)
        return sx * facing, cy

    up = (math.sin(math.radians(pose.lean)) * facing, -math.cos(math.radians(pose.lean)))
    side = (-up[1], up[0])  # across the body
    pelvis = (x, y)
    neck = at(pelvis, up, 34)
    head_dir = (math.sin(math.radians(pose.lean + pose.head_tilt)) * facing,
                -math.cos(math.radians(pose.lean + pose.head_tilt)))
    head = at(neck, head_dir, 11)
    chest = at(pelvis, up, 16)
    near_shoulder = at(at(pelvis, up, 28.5), side, 4.0 * facing)
    far_shoulder = at(at(pelvis, up, 29.5), side, -4.0 * facing)
    near_hip = at(pelvis, side, 3.0 * facing)
    far_hip = at(pelvis, side, -3.0 * facing)

    def arm(shoulder, angles):
        elbow = at(shoulder, limb_dir(angles[0]), 16)
        hand = at(elbow, limb_dir(angles[1]), 15)
        return elbow, hand

    def leg(hip, angles):
        knee = at(hip, limb_dir(angles[0]), 20)
        ankle = at(knee, limb_dir(angles[1]), 19)
        return knee, ankle

    def draw_arm(shoulder, angles):
        elbow, hand = arm(shoulder, angles)
        rod(svg, elbow, hand, 4.1 * k)
        rod(svg, shoulder, elbow, 4.6 * k)
        ball(svg, hand, 4.9 * k)

    def draw_leg(hip, angles):
        knee, ankle = leg(hip, angles)
        toe = (ankle[0] + 6.5 * k * facing, ankle[1] + 1.2 * k)
        rod(svg, ankle, toe, 3.9 * k)
        rod(svg, knee, ankle, 5.0 * k)
        rod(svg, hip, knee, 5.9 * k)

    if hold_behind:
        hold_behind()
    draw_arm(far_shoulder, pose.far_arm)
    draw_leg(far_hip, pose.far_leg)
    # torso: a rounded egg shape along the spine
    gid = ball_gradient(svg, chest[0], chest[1] - 4 * k, 21 * k)
    angle = math.degrees(math.atan2(up[0], -up[1]))
    svg.add(
        f'<ellipse cx="{fmt(chest[0])}" cy="{fmt(chest[1])}" rx="{fmt(12.5 * k)}" '
        f'ry="{fmt(19.5 * k)}" transform="rotate({fmt(angle)} {fmt(chest[0])} {fmt(chest[1])})" '
        f'fill="url(#{gid})" {EDGE}/>'
    )
    draw_leg(near_hip, pose.near_leg)
    ball(svg, head, 12.0 * k)
    if hold:
        hold()
    draw_arm(near_shoulder, pose.near_arm)
    return {
        "near_hand": arm(near_shoulder, pose.near_arm)[1],
        "far_hand": arm(far_shoulder, pose.far_arm)[1],
        "head": head,
    }


# ---------------------------------------------------------------- boxes

WHITE_BOX = ("#FFFFFF", "#F1F4F8", "#D8DEE7", "#C3CBD7")
RED_BOX = ("#E5677B", "#C92D4B", "#B22245", "#86152F")


def cube(svg, x, y, w, h=None, depth=None, colours=WHITE_BOX, marks=None):
    """An oblique box whose front face has its top left corner at (x, y).

    The depth runs up and to the right. marks(front_box, side_poly) may draw
    on the faces.
    """
    h = w if h is None else h
    depth = w * 0.42 if depth is None else depth
    dx, dy = depth * 0.86, -depth * 0.62
    top = [(x, y), (x + w, y), (x + w + dx, y + dy), (x + dx, y + dy)]
    side = [(x + w, y), (x + w + dx, y + dy), (x + w + dx, y + h + dy), (x + w, y + h)]
    front_grad = svg.new_id("f")
    svg.define(
        f'<linearGradient id="{front_grad}" gradientUnits="userSpaceOnUse" x1="{fmt(x)}" '
        f'y1="{fmt(y)}" x2="{fmt(x + w)}" y2="{fmt(y + h)}">'
        + stops([(0, colours[0]), (0.25, colours[1]), (1, colours[2])]) + "</linearGradient>"
    )
    side_grad = svg.new_id("g")
    svg.define(
        f'<linearGradient id="{side_grad}" gradientUnits="userSpaceOnUse" x1="{fmt(x + w)}" '
        f'y1="{fmt(y)}" x2="{fmt(x + w + dx)}" y2="{fmt(y + h)}">'
        + stops([(0, colours[2]), (1, colours[3])]) + "</linearGradient>"
    )
    edge = 'stroke="#6E7A8C" stroke-opacity="0.55" stroke-width="0.6" stroke-linejoin="round"'
    if colours is RED_BOX:
        edge = 'stroke="#6A0F24" stroke-opacity="0.6" stroke-width="0.6" stroke-linejoin="round"'
    svg.add(f'<polygon points="{pts(top)}" fill="{colours[0]}" {edge}/>')
    svg.add(f'<polygon points="{pts(side)}" fill="url(#{side_grad})" {edge}/>')
    svg.add(f'<rect x="{fmt(x)}" y="{fmt(y)}" width="{fmt(w)}" height="{fmt(h)}" '
            f'fill="url(#{front_grad})" {edge}/>')
    if marks:
        marks((x, y, w, h), side)


# ---------------------------------------------------------------- text


def text(svg, x, y, size, content, colour, weight="bold", anchor="start", spacing=0.0,
         family=FONT, extra=""):
    svg.add(
        f'<text x="{fmt(x)}" y="{fmt(y)}" font-family="{family}" font-size="{fmt(size)}" '
        f'font-weight="{weight}" fill="{colour}" text-anchor="{anchor}" '
        f'letter-spacing="{fmt(spacing)}" {extra}>{content}</text>'
    )


# ---------------------------------------------------------------- buttons

BUTTON_W, BUTTON_H = 270, 72
TEXT_X = 117


def button(title, subtitle, scene):
    svg = Svg(BUTTON_W, BUTTON_H)
    svg.define(
        '<linearGradient id="panel" x1="0" y1="0" x2="0" y2="1">'
        + stops([(0, "#EEF2F7"), (0.5, "#DCE4EE"), (1, "#C7D3E1")]) + "</linearGradient>"
    )
    svg.define(
        '<linearGradient id="gloss" x1="0" y1="0" x2="0" y2="1">'
        + stops([(0, "#FFFFFF", 0.75), (1, "#FFFFFF", 0)]) + "</linearGradient>"
    )
    svg.define(
        '<clipPath id="inside"><rect x="1" y="1" width="268" height="70" rx="11"/></clipPath>'
    )
    svg.add('<rect x="0.5" y="0.5" width="269" height="71" rx="11.5" fill="url(#panel)" '
            'stroke="#93A6BD" stroke-width="1"/>')
    svg.add('<rect x="1.5" y="1.5" width="267" height="30" rx="10.5" fill="url(#gloss)"/>')
    svg.add('<rect x="1.5" y="1.5" width="267" height="69" rx="10.5" fill="none" '
            'stroke="#FFFFFF" stroke-opacity="0.7" stroke-width="1"/>')
    svg.add('<g clip-path="url(#inside)">')
    scene(svg)
    svg.add("</g>")
    text(svg, TEXT_X, 34, 17, title, CRIMSON, spacing=0.4)
    svg.add(f'<rect x="{TEXT_X + 1}" y="40" width="22" height="2" rx="1" fill="{CRIMSON}" '
            'fill-opacity="0.85"/>')
    text(svg, TEXT_X, 56, 12.5, subtitle, TEXT_GREY, weight="normal", spacing=0.2)
    return svg


def scene_stairs(svg):
    ground = 66
    s = 16
    soft_shadow(svg, 56, ground + 1.5, 46, 4)
    for col in range(4):
        for row in range(col + 1):
            cube(svg, 24 + col * s, ground - (row + 1) * s, s, depth=7)
    # red cube resting on the second step, pushed up towards the third
    pose = Pose(lean=38, near_arm=(78, 88), far_arm=(70, 84), near_leg=(22, -4),
                far_leg=(-32, -18), head_tilt=-12)
    figure(svg, 30, 34, 40, pose)
    cube(svg, 43, ground - 3 * s + 1 - 1, s - 2, depth=6.5, colours=RED_BOX)


def scene_percent(svg):
    soft_shadow(svg, 44, 67, 28, 3.5)

    def box():
        def marks(front, side):
            fx, fy, fw, fh = front
            text(svg, fx + fw / 2, fy + fh * 0.72, fh * 0.62, "%", "#FFFFFF", anchor="middle")
        cube(svg, 44, 31, 22, 19, depth=9, colours=RED_BOX, marks=marks)

    pose = Pose(lean=-4, near_arm=(40, 96), far_arm=(30, 90), near_leg=(24, 8),
                far_leg=(-22, -36), head_tilt=4)
    figure(svg, 36, 38, 58, pose, hold=box)


def scene_pencil(svg):
    soft_shadow(svg, 46, 67, 36, 3.5)
    # a sheet with a ticked list, standing slightly tilted
    svg.define('<linearGradient id="sheet" x1="0" y1="0" x2="1" y2="1">'
               + stops([(0, "#FFFFFF"), (1, "#E3E8EF")]) + "</linearGradient>")
    svg.add('<g transform="rotate(-4 30 38)">')
    svg.add('<rect x="12" y="9" width="34" height="48" rx="2" fill="#9AA6B8" fill-opacity="0.35" '
            'transform="translate(2 2)"/>')
    svg.add('<rect x="12" y="9" width="34" height="48" rx="2" fill="url(#sheet)" '
            'stroke="#7D889A" stroke-opacity="0.6" stroke-width="0.6"/>')
    for i in range(4):
        ly = 19 + i * 10
        svg.add(f'<rect x="25" y="{ly - 1}" width="16" height="2" rx="1" fill="#9EA8B6"/>')
        svg.add(f'<path d="M 16.5,{ly - 0.5} l 2.4,2.6 l 4.2,-6" fill="none" stroke="{CRIMSON}" '
                'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>')
    svg.add("</g>")

    def pencil():
        pencil_shape(svg, 58, 10, 38, 58, 5.2)

    pose = Pose(lean=-6, near_arm=(30, 100), far_arm=(-10, -4), near_leg=(8, 4),
                far_leg=(-8, -6), head_tilt=-6)
    figure(svg, 70, 38, 58, pose, facing=-1, hold=pencil)


def pencil_shape(svg, x1, y1, x2, y2, r):
    """A red pencil from its end (x1, y1) to its point (x2, y2)."""
    length = math.hypot(x2 - x1, y2 - y1)
    angle = math.degrees(math.atan2(y2 - y1, x2 - x1))
    g = svg.new_id("p")
    svg.define(f'<linearGradient id="{g}" x1="0" y1="0" x2="0" y2="1">'
               + stops([(0, "#E8788A"), (0.3, "#CF3352"), (0.62, CRIMSON), (1, "#7A1228")])
               + "</linearGradient>")
    wood = svg.new_id("w")
    svg.define(f'<linearGradient id="{wood}" x1="0" y1="0" x2="0" y2="1">'
               + stops([(0, "#FBE7C8"), (1, "#D9B27C")]) + "</linearGradient>")
    cone = r * 2.6
    body = length - cone
    svg.add(f'<g transform="translate({fmt(x1)} {fmt(y1)}) rotate({fmt(angle)})">')
    svg.add(f'<rect x="{fmt(-r * 0.2)}" y="{fmt(-r)}" width="{fmt(r * 1.6)}" height="{fmt(2 * r)}" '
            f'rx="{fmt(r * 0.45)}" fill="#F2A9B5" stroke="#7A1228" stroke-opacity="0.5" stroke-width="0.5"/>')
    svg.add(f'<rect x="{fmt(r * 1.2)}" y="{fmt(-r)}" width="{fmt(r * 0.9)}" height="{fmt(2 * r)}" '
            f'fill="#C9CED6" stroke="#6E7A8C" stroke-opacity="0.5" stroke-width="0.5"/>')
    svg.add(f'<rect x="{fmt(r * 2.1)}" y="{fmt(-r)}" width="{fmt(body - r * 2.1)}" height="{fmt(2 * r)}" '
            f'fill="url(#{g})" stroke="#6A0F24" stroke-opacity="0.5" stroke-width="0.5"/>')
    svg.add(f'<path d="M {fmt(body)},{fmt(-r)} L {fmt(length)},0 L {fmt(body)},{fmt(r)} Z" '
            f'fill="url(#{wood})" stroke="#8A6A40" stroke-opacity="0.5" stroke-width="0.5"/>')
    tip = cone * 0.34
    svg.add(f'<path d="M {fmt(length - tip)},{fmt(-r * 0.34)} L {fmt(length)},0 '
            f'L {fmt(length - tip)},{fmt(r * 0.34)} Z" fill="#3A3F47"/>')
    svg.add("</g>")


def scene_pass(svg):
    ground = 66
    soft_shadow(svg, 54, 67, 52, 3.5)
    s = 13
    for row in range(3):
        cube(svg, 4, ground - (row + 1) * s, s, depth=6)
    cube(svg, 4 + s, ground - s, s, depth=6)
    for row in range(2):
        cube(svg, 86, ground - (row + 1) * s, s, depth=6)

    def box():
        cube(svg, 45, 28, 15, 13, depth=6, colours=RED_BOX)

    right = Pose(lean=8, near_arm=(50, 86), far_arm=(44, 80), near_leg=(14, 2),
                 far_leg=(-14, -6))
    left = Pose(lean=8, near_arm=(50, 86), far_arm=(44, 80), near_leg=(14, 2),
                far_leg=(-14, -6))
    figure(svg, 72, 41, 50, right, facing=-1)
    figure(svg, 34, 41, 50, left, facing=1, hold=box)


# ---------------------------------------------------------------- small pictures


def caption(svg, cx, y, content, size=10.6):
    text(svg, cx, y, size, content, CRIMSON, anchor="middle", spacing=0.2)


def picture_backup():
    svg = Svg(134, 99)
    soft_shadow(svg, 68, 74, 56, 6, 0.25)
    # memory stick, lying along x, in oblique view
    x, y, w, h, d = 14, 58, 92, 13, 18
    dx, dy = d * 0.86, -d * 0.62
    # connector (white metal) at the right end
    cube(svg, x + w - 2, y + 2, 16, 9, depth=d * 0.8, colours=("#FFFFFF", "#EEF1F5", "#CDD4DE", "#A9B3C2"))
    svg.add(f'<rect x="{x + w + 3}" y="{y + 4.5}" width="3" height="2" fill="#7D889A"/>')
    svg.add(f'<rect x="{x + w + 8}" y="{y + 4.5}" width="3" height="2" fill="#7D889A"/>')
    # body: red with a white band
    cube(svg, x, y, w, h, depth=d, colours=RED_BOX)
    band = [(x + 8, y), (x + 30, y), (x + 30 + dx, y + dy), (x + 8 + dx, y + dy)]
    svg.add(f'<polygon points="{pts(band)}" fill="#FFFFFF" stroke="#6E7A8C" stroke-opacity="0.4" '
            'stroke-width="0.5"/>')
    svg.add(f'<rect x="{x + 8}" y="{y}" width="22" height="{h}" fill="#F1F4F8" stroke="#6E7A8C" '
            'stroke-opacity="0.4" stroke-width="0.5"/>')
    # the figure rests on its back along the top face
    pose = Pose(lean=-84, near_arm=(-150, -40), far_arm=(-160, -50), near_leg=(125, 60),
                far_leg=(95, 92), head_tilt=-16)
    figure(svg, 62, 47, 54, pose)
    caption(svg, 67, 93, "COPIA DE SEGURIDAD")
    return svg


def picture_repair():
    svg = Svg(135, 110)
    soft_shadow(svg, 67, 84, 34, 5, 0.25)

    def spanner():
        spanner_shape(svg, 96, 8, 52, 74, 7.5)

    pose = Pose(lean=-3, near_arm=(34, 110), far_arm=(20, 60), near_leg=(8, 4),
                far_leg=(-8, -6), head_tilt=4)
    figure(svg, 60, 52, 64, pose, hold=spanner)
    caption(svg, 67.5, 104, "REPARAR BASE DATOS")
    return svg


def spanner_shape(svg, hx, hy, ex, ey, w):
    """An open-ended spanner whose jaw is at (hx, hy) and handle end at (ex, ey)."""
    length = math.hypot(ex - hx, ey - hy)
    angle = math.degrees(math.atan2(ey - hy, ex - hx))
    g = svg.new_id("sp")
    svg.define(f'<linearGradient id="{g}" x1="0" y1="0" x2="0" y2="1">'
               + stops([(0, "#EC8394"), (0.35, "#D03555"), (0.7, CRIMSON), (1, "#7A1228")])
               + "</linearGradient>")
    jaw = w * 1.45
    gap = w * 0.62
    # jaw head: a disc with a slot opening away from the handle
    head = (f"M {fmt(jaw * 0.2)},{fmt(-w * 0.5)} "
            f"A {fmt(jaw)},{fmt(jaw)} 0 1 0 {fmt(jaw * 0.2)},{fmt(w * 0.5)} "
            f"L {fmt(length)},{fmt(w * 0.5)} "
            f"A {fmt(w * 0.5)},{fmt(w * 0.5)} 0 0 0 {fmt(length)},{fmt(-w * 0.5)} Z")
    slot = (f"M {fmt(-jaw * 1.2)},{fmt(-gap / 2)} L {fmt(-jaw * 0.05)},{fmt(-gap / 2)} "
            f"A {fmt(gap / 2)},{fmt(gap / 2)} 0 0 1 {fmt(-jaw * 0.05)},{fmt(gap / 2)} "
            f"L {fmt(-jaw * 1.2)},{fmt(gap / 2)} Z")
    m = svg.new_id("m")
    svg.define(f'<mask id="{m}" maskUnits="userSpaceOnUse" x="-60" y="-60" width="{fmt(length + 120)}" '
               f'height="120"><rect x="-60" y="-60" width="{fmt(length + 120)}" height="120" fill="#fff"/>'
               f'<path d="{slot}" fill="#000" transform="rotate(-30)"/></mask>')
    svg.add(f'<g transform="translate({fmt(hx)} {fmt(hy)}) rotate({fmt(angle)})">')
    svg.add(f'<path d="{head}" fill="url(#{g})" stroke="#6A0F24" stroke-opacity="0.6" '
            f'stroke-width="0.6" mask="url(#{m})"/>')
    svg.add(f'<rect x="{fmt(jaw * 1.3)}" y="{fmt(-w * 0.18)}" width="{fmt(length - jaw * 1.9)}" '
            f'height="{fmt(w * 0.2)}" rx="{fmt(w * 0.1)}" fill="#FFFFFF" fill-opacity="0.35"/>')
    svg.add("</g>")


def picture_phone(number):
    svg = Svg(141, 36)
    text(svg, 70.5, 26, 21, number, CRIMSON, anchor="middle", spacing=0.6)
    return svg


# ---------------------------------------------------------------- background


def background():
    svg = Svg(1005, 725)
    svg.define('<linearGradient id="sky" x1="0" y1="0" x2="0.55" y2="1">'
               + stops([(0, "#F5F9FD"), (0.45, "#DDE9F5"), (1, "#B7CDE5")])
               + "</linearGradient>")
    svg.define('<radialGradient id="glow" cx="0.42" cy="0.48" r="0.55">'
               + stops([(0, "#FFFFFF", 0.55), (1, "#FFFFFF", 0)]) + "</radialGradient>")
    svg.define('<filter id="soft" x="-10%" y="-50%" width="120%" height="200%">'
               '<feGaussianBlur stdDeviation="3"/></filter>')
    svg.define('<filter id="haze" x="-10%" y="-50%" width="120%" height="200%">'
               '<feGaussianBlur stdDeviation="9"/></filter>')
    svg.define('<linearGradient id="fade" x1="0" y1="0" x2="1" y2="0">'
               + stops([(0, "#FFFFFF", 0), (0.3, "#FFFFFF", 0.9), (0.7, "#FFFFFF", 0.9),
                        (1, "#FFFFFF", 0)]) + "</linearGradient>")
    svg.add('<rect width="1005" height="725" fill="url(#sky)"/>')
    svg.add('<rect width="1005" height="725" fill="url(#glow)"/>')

    def ribbon(top, bottom, opacity, blur="soft"):
        d = f"M {top} L {bottom} Z"
        svg.add(f'<path d="{d}" fill="url(#fade)" fill-opacity="{opacity}" filter="url(#{blur})"/>')

    # wide hazy sweep along the bottom and a crisper pair of streaks inside it
    ribbon("-40,700 C 250,650 600,640 1045,520", "1045,600 C 650,690 300,712 -40,740", 0.7, "haze")
    ribbon("-40,688 C 260,640 620,628 1045,530", "1045,544 C 630,640 270,652 -40,700", 0.9)
    svg.add('<path d="M -40,676 C 280,628 620,612 1045,505" fill="none" stroke="#FFFFFF" '
            'stroke-width="1.4" stroke-opacity="0.8" filter="url(#soft)"/>')
    # upper sweep, from under the logo towards the top edge
    ribbon("-40,215 C 200,190 420,120 700,-20", "700,10 C 440,150 220,215 -40,240", 0.55, "haze")
    ribbon("-40,205 C 210,182 430,112 690,-20", "690,-8 C 440,126 220,195 -40,214", 0.85)
    svg.add('<path d="M 280,230 C 340,300 340,470 300,640" fill="none" stroke="#FFFFFF" '
            'stroke-width="10" stroke-opacity="0.5" filter="url(#haze)"/>')
    # logo
    svg.define('<linearGradient id="logo" x1="0" y1="0" x2="0" y2="1">'
               + stops([(0, "#C62A50"), (1, "#9C1A3A")]) + "</linearGradient>")
    svg.add('<text x="36" y="118" font-family="Liberation Sans" font-weight="bold" '
            'font-style="italic" font-size="92" letter-spacing="-2" fill="#8090A8" '
            'fill-opacity="0.25" transform="translate(3 4)" filter="url(#soft)">KOV</text>')
    svg.add('<text x="36" y="118" font-family="Liberation Sans" font-weight="bold" '
            'font-style="italic" font-size="92" letter-spacing="-2" fill="url(#logo)">KOV</text>')
    svg.add('<text x="242" y="117" font-family="Liberation Sans" font-size="14" '
            'letter-spacing="6.5" fill="#6A717B">KOV INFORMÁTICA</text>')
    svg.add('<rect x="243" y="124" width="196" height="1" fill="#8A929C" fill-opacity="0.7"/>')
    return svg


# ---------------------------------------------------------------- tribute


def tribute():
    """Drawn landscape (390 x 205); render.sh turns it a quarter to stand."""
    svg = Svg(390, 205)
    svg.define('<filter id="brush" x="-5%" y="-20%" width="110%" height="140%">'
               '<feTurbulence type="fractalNoise" baseFrequency="0.09" numOctaves="2" seed="7"/>'
               '<feDisplacementMap in="SourceGraphic" scale="3.2" xChannelSelector="R" '
               'yChannelSelector="G"/></filter>')
    svg.add('<rect width="390" height="205" fill="#FBF9F3"/>')
    dots = [
        (46, 40, 9, "#2E9E4A"), (92, 170, 6, "#2F6FC0"), (330, 46, 11, "#E0262F"),
        (360, 150, 7, "#F08A1C"), (215, 28, 6, "#F2C318"), (150, 178, 9, "#F2C318"),
        (268, 176, 5, "#2E9E4A"), (30, 150, 5, "#E0262F"), (298, 18, 4, "#2F6FC0"),
        (120, 30, 4, "#F08A1C"), (372, 96, 4, "#2F6FC0"), (240, 160, 3.5, "#E0262F"),
    ]
    for cx, cy, r, c in dots:
        svg.add(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{c}"/>')
    svg.add('<text x="195" y="128" text-anchor="middle" font-family="Z003" font-size="96" '
            'fill="#111111" stroke="#111111" stroke-width="2.2" stroke-linejoin="round" '
            'filter="url(#brush)">Quiroval</text>')
    for sx, sy, r in ((70, 84, 7), (318, 154, 5.5)):
        star = []
        for i in range(10):
            rr = r if i % 2 == 0 else r * 0.42
            a = math.radians(-90 + i * 36)
            star.append((sx + rr * math.cos(a), sy + rr * math.sin(a)))
        svg.add(f'<polygon points="{pts(star)}" fill="#111111"/>')
    text(svg, 366, 190, 17, "2025", "#8C8C8C", anchor="end", spacing=1.5, weight="normal")
    return svg


# ---------------------------------------------------------------- icon


def icon():
    svg = Svg(32, 32)
    svg.add('<rect width="32" height="32" fill="#00FFFF"/>')
    # letters built on the pixel grid so the 16-colour file stays crisp
    k = ("M 1,10 h 3 v 5 l 4,-5 h 3.2 l -4.6,5.6 4.9,6.4 h -3.4 l -3.4,-4.7 -0.7,0.8 v 3.9 h -3 Z")
    o = ("M 16,10 c 3,0 4.6,2.4 4.6,6 c 0,3.6 -1.6,6 -4.6,6 c -3,0 -4.6,-2.4 -4.6,-6 "
         "c 0,-3.6 1.6,-6 4.6,-6 Z M 16,12.5 c -1.2,0 -1.7,1.3 -1.7,3.5 c 0,2.2 0.5,3.5 1.7,3.5 "
         "c 1.2,0 1.7,-1.3 1.7,-3.5 c 0,-2.2 -0.5,-3.5 -1.7,-3.5 Z")
    v = "M 21,10 h 3.1 l 2.4,8.2 2.4,-8.2 h 3.1 l -4,12 h -3 Z"
    for d in (k, o, v):
        svg.add(f'<path d="{d}" fill="#000000" fill-rule="evenodd"/>')
    return svg


PICTURES = {
    "fondo": background,
    "im0": lambda: button("ESTIMACIONES", "Gestión de Impresos", scene_stairs),
    "im1": lambda: button("RENTA", "Patrimonio", scene_percent),
    "im2": lambda: button("FACTURACION", "Asesoría", scene_pencil),
    "im3": lambda: button("SOCIEDADES", "Cuentas Anuales", scene_pass),
    "im4": picture_backup,
    "im5": picture_repair,
    "image1": lambda: picture_phone(PHONE),
    "image2": tribute,
    "kov": icon,
}

PHONE = "902 25 20 25"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: kovart.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in PICTURES.items():
        with open(os.path.join(out, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(make().text())


if __name__ == "__main__":
    main()
