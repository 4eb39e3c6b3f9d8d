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
    segment's angle, also absolute. A limb may instead be a Reach, the point
    its hand or ankle goes to.
    """

    def __init__(self, lean=0.0, near_arm=(15, 15), far_arm=(-12, -12),
                 near_leg=(6, 6), far_leg=(-6, -6), head_tilt=0.0):
        self.lean = lean
        self.near_arm = near_arm
        self.far_arm = far_arm
        self.near_leg = near_leg
        self.far_leg = far_leg
        self.head_tilt = head_tilt


class Reach:
    """A limb given by where its end goes instead of by angles."""

    def __init__(self, x, y, bend=None):
        self.x = x
        self.y = y
        self.bend = bend  # the way the middle joint points, if not the usual one


def reach(root, target, upper, lower, joint_goes):
    """Two-segment limb from root to target; the middle joint bends towards joint_goes."""
    dx, dy = target[0] - root[0], target[1] - root[1]
    d = max(min(math.hypot(dx, dy), (upper + lower) * 0.999), abs(upper - lower) + 1e-3)
    base = math.atan2(dy, dx)
    bend = math.acos(max(-1.0, min(1.0, (upper * upper + d * d - lower * lower) / (2 * upper * d))))
    options = []
    for sign in (1, -1):
        a = base + sign * bend
        options.append((root[0] + upper * math.cos(a), root[1] + upper * math.sin(a)))
    middle = max(options, key=lambda m: (m[0] - root[0]) * joint_goes[0] + (m[1] - root[1]) * joint_goes[1])
    a = math.atan2(target[1] - middle[1], target[0] - middle[0])
    return middle, (middle[0] + lower * math.cos(a), middle[1] + lower * math.sin(a))


def unit(angle_deg):
    a = math.radians(angle_deg)
    return math.sin(a), math.cos(a)


def figure(svg, x, y, height, pose, facing=1, hold=None, hold_behind=None, grip=False):
    """A rounded white figure; (x, y) is the pelvis, height the standing height.

    hold() draws the object carried in front of the body, between the body and
    the near arm; hold_behind() draws one behind the far arm. With grip the far
    hand is drawn again over the held object, as if closed round it.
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

    def limb(root, spec, upper, lower, joint_goes):
        if isinstance(spec, Reach):
            return reach(root, (spec.x, spec.y), upper * k, lower * k, spec.bend or joint_goes)
        middle = at(root, limb_dir(spec[0]), upper)
        return middle, at(middle, limb_dir(spec[1]), lower)

    def arm(shoulder, spec):
        return limb(shoulder, spec, 16, 15, (-0.3 * facing, 1.0))

    def leg(hip, spec):
        return limb(hip, spec, 20, 19, (facing, -0.2))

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
        if grip:
            ball(svg, arm(far_shoulder, pose.far_arm)[1], 4.9 * k)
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
    s = 13
    soft_shadow(svg, 54, ground + 1.5, 48, 4)
    left = 30
    for col in range(4):
        for row in range(col + 1):
            cube(svg, left + col * s, ground - (row + 1) * s, s, depth=5.5)
    # one foot on the ground, one on the first step, the red cube going up
    # from the second step to the third
    red = (left + s + 2, ground - 3 * s - 1, s - 1)

    pose = Pose(lean=30, near_arm=Reach(red[0] + 0.5, red[1] + 6.5),
                far_arm=Reach(red[0] + 0.5, red[1] + 3), near_leg=Reach(left + 3, ground - s - 3.5),
                far_leg=Reach(13, ground - 2.5), head_tilt=-10)
    figure(svg, 21, 43, 52, pose)
    cube(svg, red[0], red[1], red[2], depth=5, colours=RED_BOX)


def scene_percent(svg):
    soft_shadow(svg, 46, 67, 30, 3.5)

    def box():
        def marks(front, side):
            fx, fy, fw, fh = front
            text(svg, fx + fw / 2, fy + fh * 0.74, fh * 0.66, "%", "#FFFFFF", anchor="middle")
            # a smaller sign on the side face, slanted with it
            (sx0, sy0), (sx1, sy1) = side[0], side[1]
            cx, cy = (sx0 + sx1) / 2, (sy0 + sy1) / 2 + fh * 0.5
            svg.add(f'<text x="0" y="0" font-family="{FONT}" font-weight="bold" '
                    f'font-size="{fmt(fh * 0.44)}" fill="#FFFFFF" fill-opacity="0.8" text-anchor="middle" '
                    f'transform="translate({fmt(cx)} {fmt(cy + fh * 0.16)}) skewY(-36) scale(0.6 1)">%</text>')
        cube(svg, 44, 31, 22, 19, depth=10, colours=RED_BOX, marks=marks)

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
    soft_shadow(svg, 56, 67, 54, 3.5)
    s = 12
    # two stacks of white boxes, stepped towards the middle
    for col, rows in ((0, 3), (1, 2)):
        for row in range(rows):
            cube(svg, 4 + col * s, ground - (row + 1) * s, s, depth=5)
    for col, rows in ((0, 2), (1, 3)):
        for row in range(rows):
            cube(svg, 83 + col * s, ground - (row + 1) * s, s, depth=5)

    def box():
        cube(svg, 46, 28, 14, 12, depth=6, colours=RED_BOX)

    pose = Pose(lean=8, near_arm=(50, 86), far_arm=(44, 80), near_leg=(14, 2),
                far_leg=(-14, -6))
    figure(svg, 73, 41, 50, pose, facing=-1)
    figure(svg, 35, 41, 50, pose, facing=1, hold=box)


# ---------------------------------------------------------------- small pictures


def caption(svg, cx, y, content, size=10.6):
    text(svg, cx, y, size, content, CRIMSON, anchor="middle", spacing=0.2)


def picture_backup():
    svg = Svg(134, 99)
    svg.add('<g transform="translate(67 76) scale(1.1) translate(-67 -76)">')
    soft_shadow(svg, 66, 76, 60, 6, 0.25)
    # memory stick lying along x in oblique view: red body, white cap, and
    # the metal plug at the right end
    x, y, w, h, d = 10, 60, 86, 11, 17
    dx, dy = d * 0.86, -d * 0.62
    metal = ("#FFFFFF", "#EEF1F5", "#CDD4DE", "#A3ADBD")
    cube(svg, x + w - 1, y + 2, 17, 7, depth=d * 0.72, colours=metal)
    for hole in (5, 11):
        svg.add(f'<rect x="{x + w + hole}" y="{y + 3.6}" width="3.4" height="1.8" fill="#7D889A"/>')
    cap = 22
    cube(svg, x, y, cap, h, depth=d, colours=WHITE_BOX)
    cube(svg, x + cap, y, w - cap, h, depth=d, colours=RED_BOX)
    svg.add(f'<ellipse cx="{fmt(x + 9 + dx / 2)}" cy="{fmt(y + dy / 2)}" rx="3.4" ry="2.1" '
            'fill="#8E99AA"/>')
    # the figure reclines along the top face on one elbow, one knee up
    top = y + dy * 0.5
    pose = Pose(lean=-62, near_arm=Reach(73, top - 24, bend=(0.3, -1)),
                far_arm=Reach(31, top + 1, bend=(-0.5, 1)),
                near_leg=Reach(75, top - 1, bend=(0.3, -1)), far_leg=Reach(112, top - 4, bend=(0, -1)),
                head_tilt=20)
    figure(svg, 62, top - 6.5, 62, pose)
    svg.add("</g>")
    caption(svg, 67, 93, "COPIA DE SEGURIDAD")
    return svg


def picture_repair():
    svg = Svg(135, 110)
    soft_shadow(svg, 64, 89, 36, 5, 0.25)
    jaw, end = (98, 22), (30, 84)

    def along(t):
        return jaw[0] + (end[0] - jaw[0]) * t, jaw[1] + (end[1] - jaw[1]) * t

    def spanner():
        spanner_shape(svg, *jaw, *end, 8.5)

    pose = Pose(lean=-2, near_arm=Reach(*along(0.62)), far_arm=Reach(*along(0.38)),
                near_leg=(10, 4), far_leg=(-8, -6), head_tilt=4)
    figure(svg, 57, 55, 68, pose, hold=spanner, grip=True)
    caption(svg, 67.5, 104, "REPARAR BASE DATOS", size=10.3)
    return svg


def spanner_shape(svg, hx, hy, ex, ey, w):
    """An open-ended spanner whose jaw is centred at (hx, hy) and handle ends at (ex, ey)."""
    length = math.hypot(ex - hx, ey - hy)
    angle = math.degrees(math.atan2(ey - hy, ex - hx))
    g = svg.new_id("sp")
    svg.define(f'<linearGradient id="{g}" gradientUnits="userSpaceOnUse" x1="0" y1="{fmt(-w)}" '
               f'x2="0" y2="{fmt(w)}">'
               + stops([(0, "#EE8A9B"), (0.3, "#D23757"), (0.65, CRIMSON), (1, "#7A1228")])
               + "</linearGradient>")
    big = w * 1.55
    ring = w * 1.05
    half = w / 2
    outline = (
        f"M {fmt(big * 0.55)},{fmt(-half)} "
        f"A {fmt(big)},{fmt(big)} 0 1 0 {fmt(big * 0.55)},{fmt(half)} "
        f"L {fmt(length - ring * 0.8)},{fmt(half * 0.92)} "
        f"A {fmt(ring)},{fmt(ring)} 0 1 0 {fmt(length - ring * 0.8)},{fmt(-half * 0.92)} Z"
    )
    gap = w * 0.95
    slot = (f"M {fmt(-big * 1.5)},{fmt(-gap / 2)} L {fmt(big * 0.05)},{fmt(-gap / 2)} "
            f"A {fmt(gap / 2)},{fmt(gap / 2)} 0 0 1 {fmt(big * 0.05)},{fmt(gap / 2)} "
            f"L {fmt(-big * 1.5)},{fmt(gap / 2)} Z")
    m = svg.new_id("m")
    span = length + 4 * big
    svg.define(f'<mask id="{m}" maskUnits="userSpaceOnUse" x="{fmt(-2 * big)}" y="{fmt(-2 * big)}" '
               f'width="{fmt(span)}" height="{fmt(4 * big)}">'
               f'<rect x="{fmt(-2 * big)}" y="{fmt(-2 * big)}" width="{fmt(span)}" height="{fmt(4 * big)}" '
               f'fill="#fff"/><path d="{slot}" fill="#000" transform="rotate(18)"/>'
               f'<circle cx="{fmt(length)}" cy="0" r="{fmt(ring * 0.48)}" fill="#000"/></mask>')
    svg.add(f'<g transform="translate({fmt(hx)} {fmt(hy)}) rotate({fmt(angle)})">')
    svg.add(f'<g mask="url(#{m})"><path d="{outline}" fill="url(#{g})" stroke="#6A0F24" '
            'stroke-opacity="0.65" stroke-width="0.7"/>'
            f'<rect x="{fmt(big * 1.1)}" y="{fmt(-half * 0.55)}" width="{fmt(length - big * 1.1 - ring * 1.9)}" '
            f'height="{fmt(half * 0.42)}" rx="{fmt(half * 0.2)}" fill="#FFFFFF" fill-opacity="0.4"/></g>')
    svg.add("</g>")


def picture_phone(number):
    svg = Svg(141, 36)
    # right-aligned so it ends on the same edge as the contact labels below it
    text(svg, 130, 26, 20, number, CRIMSON, anchor="end", spacing=0.6)
    return svg


# ---------------------------------------------------------------- background


def background():
    svg = Svg(1005, 725)
    svg.define('<linearGradient id="sky" x1="0" y1="0" x2="0.6" y2="1">'
               + stops([(0, "#F3F7FC"), (0.4, "#DCE7F3"), (1, "#AFC6E0")])
               + "</linearGradient>")
    svg.define('<radialGradient id="glow" cx="0.36" cy="0.42" r="0.6">'
               + stops([(0, "#FFFFFF", 0.5), (1, "#FFFFFF", 0)]) + "</radialGradient>")
    svg.define('<linearGradient id="fade" x1="0" y1="0" x2="1" y2="0">'
               + stops([(0, "#FFFFFF", 0), (0.25, "#FFFFFF", 1), (0.75, "#FFFFFF", 1),
                        (1, "#FFFFFF", 0)]) + "</linearGradient>")
    for blur in (1, 2, 5, 9):
        svg.define(f'<filter id="blur{blur}" x="-10%" y="-60%" width="120%" height="220%">'
                   f'<feGaussianBlur stdDeviation="{blur}"/></filter>')
    svg.add('<rect width="1005" height="725" fill="url(#sky)"/>')
    svg.add('<rect width="1005" height="725" fill="url(#glow)"/>')

    def streak(p0, p1, p2, p3, width, opacity, blur):
        """A crescent of light along a curve: pointed ends, widest in the middle."""
        def normal(a, b):
            dx, dy = b[0] - a[0], b[1] - a[1]
            n = math.hypot(dx, dy) or 1.0
            return -dy / n, dx / n

        n1, n2 = normal(p0, p2), normal(p1, p3)
        h = width * 0.67  # a cubic's middle sits at 3/4 of its control offset
        up = [p0, (p1[0] + n1[0] * h, p1[1] + n1[1] * h), (p2[0] + n2[0] * h, p2[1] + n2[1] * h), p3]
        down = [p3, (p2[0] - n2[0] * h, p2[1] - n2[1] * h), (p1[0] - n1[0] * h, p1[1] - n1[1] * h), p0]
        d = (f"M {pts(up[:1])} C {pts(up[1:])} C {pts(down[1:])} Z")
        svg.add(f'<path d="{d}" fill="url(#fade)" fill-opacity="{fmt(opacity)}" '
                f'filter="url(#blur{blur})"/>')

    # a sweep of light rising across the bottom of the window ...
    streak((-60, 705), (300, 652), (660, 620), (1065, 505), 34, 0.5, 9)
    streak((-60, 712), (320, 662), (700, 628), (1065, 500), 9, 0.85, 2)
    streak((60, 730), (400, 676), (760, 640), (1065, 548), 5, 0.75, 1)
    streak((-60, 696), (260, 644), (600, 614), (1065, 498), 3, 0.7, 1)
    # ... and another from under the logo up to the top edge
    streak((-60, 212), (210, 190), (460, 118), (770, -40), 28, 0.5, 9)
    streak((-60, 200), (220, 177), (470, 100), (745, -40), 8, 0.85, 2)
    streak((110, 194), (330, 156), (530, 74), (705, -20), 3, 0.7, 1)
    # a faint arc down the right edge
    streak((905, -30), (1000, 120), (1025, 300), (990, 460), 18, 0.35, 5)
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
    svg.add('<rect x="243" y="124" width="218" height="1" fill="#8A929C" fill-opacity="0.7"/>')
    return svg


# ---------------------------------------------------------------- tribute


def tribute():
    """Drawn landscape (390 x 205); render.sh turns it a quarter to stand."""
    svg = Svg(390, 205)
    # ragged edges for the lettering, and a dry-brush grain: fine streaks
    # where the paper shows through the ink
    svg.define('<filter id="brush" x="-5%" y="-20%" width="110%" height="140%">'
               '<feTurbulence type="fractalNoise" baseFrequency="0.08" numOctaves="2" seed="7" '
               'result="edge"/>'
               '<feDisplacementMap in="SourceGraphic" in2="edge" scale="3.4" xChannelSelector="R" '
               'yChannelSelector="G" result="ink"/>'
               '<feTurbulence type="fractalNoise" baseFrequency="0.012 0.2" numOctaves="2" seed="3"/>'
               '<feColorMatrix type="matrix" values="0 0 0 0 0  0 0 0 0 0  0 0 0 0 0  '
               '0 0 0 -14 10.3" result="grain"/>'
               '<feComposite in="ink" in2="grain" operator="in"/></filter>')
    svg.define('<filter id="paint" x="-20%" y="-20%" width="140%" height="140%">'
               '<feTurbulence type="fractalNoise" baseFrequency="0.3" numOctaves="1" seed="11"/>'
               '<feDisplacementMap in="SourceGraphic" scale="2.2" xChannelSelector="R" '
               'yChannelSelector="G"/></filter>')
    svg.add('<rect width="390" height="205" fill="#FBF9F3"/>')
    svg.add('<rect x="0.5" y="0.5" width="389" height="204" fill="none" stroke="#DAD5CA"/>')
    dots = [
        (46, 40, 9, "#2E9E4A"), (92, 170, 6, "#2F6FC0"), (330, 42, 11, "#E0262F"),
        (360, 150, 7, "#F08A1C"), (215, 28, 6, "#F2C318"), (150, 178, 9, "#F2C318"),
        (268, 176, 5, "#2E9E4A"), (30, 150, 5, "#E0262F"), (298, 18, 4, "#2F6FC0"),
        (120, 30, 4, "#F08A1C"), (372, 96, 4, "#2F6FC0"), (240, 160, 3.5, "#E0262F"),
        (18, 96, 3, "#F2C318"), (196, 186, 3, "#2F6FC0"), (74, 188, 2.5, "#F08A1C"),
    ]
    svg.add('<g filter="url(#paint)">')
    for cx, cy, r, c in dots:
        svg.add(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{c}"/>')
    svg.add("</g>")
    svg.add('<text x="195" y="128" text-anchor="middle" font-family="Z003" font-size="96" '
            'fill="#141414" stroke="#141414" stroke-width="2.4" stroke-linejoin="round" '
            'filter="url(#brush)">Quiroval</text>')
    # a loose brush swash under the name
    svg.add('<path d="M 92,150 C 150,141 240,139 318,146 C 250,146 160,148 96,156 Z" fill="#141414" '
            'filter="url(#brush)"/>')
    for sx, sy, r in ((258, 46, 6.5), (36, 112, 5.5)):
        star = []
        for i in range(10):
            rr = r if i % 2 == 0 else r * 0.42
            a = math.radians(-90 + i * 36)
            star.append((sx + rr * math.cos(a), sy + rr * math.sin(a)))
        svg.add(f'<polygon points="{pts(star)}" fill="#141414"/>')
    text(svg, 366, 190, 17, "2025", "#8C8C8C", anchor="end", spacing=1.5, weight="normal")
    return svg


# ---------------------------------------------------------------- icon


def icon():
    svg = Svg(32, 32)
    svg.add('<rect width="32" height="32" fill="#00FFFF"/>')
    svg.add('<rect x="0.5" y="0.5" width="31" height="31" fill="none" stroke="#008888"/>')
    # bold letters on the pixel grid (stems on whole pixels) so the 16-colour
    # file stays crisp: K over x 2-10.6, O over 11.5-20.5, V over 21.5-30
    k = "M 2,9 h 2.8 v 5.4 L 8,9 h 2.6 l -3.7,5.6 L 10.6,23 h -2.9 L 5.6,17 L 4.8,17.9 V 23 H 2 Z"
    o = ("M 11.5,16 a 4.5,7 0 1 0 9,0 a 4.5,7 0 1 0 -9,0 Z "
         "M 14.1,16 a 1.9,4.4 0 1 0 3.8,0 a 1.9,4.4 0 1 0 -3.8,0 Z")
    v = "M 21.5,9 h 2.8 l 1.45,9.8 1.45,-9.8 h 2.8 l -3,14 h -2.5 Z"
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
