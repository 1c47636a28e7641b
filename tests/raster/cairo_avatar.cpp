/*
 * Rebuilds one avatar frame out of cairo calls: position, outline and morph come from the bubble
 * code's helpers, while filling, stroking and blending are cairo's. Layers go down in a fixed
 * order: halo, press ring, ripples, card, body with lights and highlight, rim, arrow. With an
 * overlay, progress fades the bubble's layers out and the card painted under the body shows
 * through. The cairo context keeps its path, source and stroke settings between layers, so a layer
 * sets what it depends on before drawing.
 */
#include "cairo_avatar.h"

#include <algorithm>
#include <cmath>

#include "bubble/drawing.h"
#include "bubble/physics.h"
#include "core/themes.h"

namespace {

constexpr float TWO_PI = 6.2831855f;

void set_rgba(cairo_t* cr, Rgb c, float alpha) {
  raster::Color q = rgba(c, alpha);
  cairo_set_source_rgba(cr, q.r, q.g, q.b, q.a);
}

// Points are taken in the order of the verbs: one for move and line, two for quad, three for
// cubic, none for close. `at` must advance by exactly that many, or later verbs read the wrong
// points.
void add_path(cairo_t* cr, const raster::Path& path) {
  cairo_new_path(cr);
  const std::vector<raster::Point>& p = path.points();
  std::size_t at = 0;
  raster::Point cur{0, 0};
  for (raster::Path::Verb v : path.verbs()) {
    switch (v) {
      case raster::Path::Verb::move: cur = p[at++]; cairo_move_to(cr, cur.x, cur.y); break;
      case raster::Path::Verb::line: cur = p[at++]; cairo_line_to(cr, cur.x, cur.y); break;
      case raster::Path::Verb::quad: {
        // Cairo has no quadratic curve, so the control point is pulled two thirds of the way from
        // each end to give the same curve as a cubic. With x going from 0 to 60 and the control at
        // 30, the cubic's controls land at 20 and 40. This needs the start point, hence `cur`.
        raster::Point c = p[at], e = p[at + 1];
        at += 2;
        cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y), e.x + 2.0 / 3 * (c.x - e.x),
                       e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
        cur = e;
        break;
      }
      case raster::Path::Verb::cubic:
        cairo_curve_to(cr, p[at].x, p[at].y, p[at + 1].x, p[at + 1].y, p[at + 2].x, p[at + 2].y);
        cur = p[at + 2];
        at += 3;
        break;
      case raster::Path::Verb::close: cairo_close_path(cr); break;
    }
  }
}

void radial_circle(cairo_t* cr, float cx, float cy, float r, Rgb color, const float* pos, const float* alpha, int n) {
  // Written as a negation so that a NaN radius is turned away along with zero and negative ones.
  if (!(r > 0)) return;
  cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  for (int i = 0; i < n; ++i) {
    raster::Color q = rgba(color, alpha[i]);
    cairo_pattern_add_color_stop_rgba(g, pos[i], q.r, q.g, q.b, q.a);
  }
  cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  // The context takes its own reference to the pattern, so ours is released after the fill.
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// Cairo keeps stroke settings from one stroke to the next, dashes included, so they are set afresh
// here. A caller that wants dashes must set them after this call.
void stroke_setup(cairo_t* cr, float width) {
  cairo_set_line_width(cr, width);
  cairo_set_miter_limit(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_dash(cr, nullptr, 0, 0);
}

}  // namespace

void cairo_draw_bubble(cairo_surface_t* target, const Bubble& b, float dx, float dy, const CardOverlay* overlay,
                       float progress, cairo_surface_t* snapshot) {
  const AvatarStyle& style = *b.style;
  const float unit = b.unit, t = b.t;
  cairo_t* cr = cairo_create(target);
  cairo_set_tolerance(cr, 0.1);
  // Wipes what the surface held to full transparency; normal blending has to be back before the
  // first layer.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  Vec2 lim = offset_limited(b);
  float r0 = breathing_radius(b);
  Vec2 cc{dx + float(b.side) * 0.5f, dy + float(b.side) * 0.5f};
  Vec2 p{cc.x + lim.x, cc.y + lim.y};
  std::array<float, RING_POINTS> radii = outline_radii(b, r0);
  // The bubble's visibility falls along a smooth step between progress 0.05 and about 0.75. At
  // 0.4, xx is 0.5 and y_vis is 0.5. Without an overlay pc is 0, so y_vis stays 1.
  float pc = overlay ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
  float xx = std::clamp((pc - 0.05f) / 0.7f, 0.0f, 1.0f);
  float y_vis = 1.0f - xx * xx * (3.0f - 2.0f * xx);
  float drop_vis = b.drop_level * y_vis;
  float rr = float(b.side) * 0.5f - 3.0f * unit;

  if (y_vis > 0) {
    float g = (0.7f * b.drop_level + 0.25f * b.hover + 0.3f) * y_vis * 0.18f;
    // Eight enlarged outlines, at 1.06 to 1.48 times the body, with weights falling from 8/9 to
    // 1/9. They overlap, so the glow builds up towards the body and thins outwards.
    for (int m = 1; m <= 8; ++m) {
      add_path(cr, outline_path(outline_points(radii, p, 1.0f + 0.06f * float(m))));
      set_rgba(cr, style.halo, (1.0f - float(m) / 9.0f) * g);
      cairo_fill(cr);
    }
  }
  if (!overlay && b.press_level * y_vis > 0.01f) {
    float pos[3] = {0, 0.75f, 1};
    float alpha[3] = {0.3f * drop_vis + 0.02f, 0.18f * drop_vis + 0.02f, 0.08f * drop_vis + 0.02f};
    radial_circle(cr, cc.x, cc.y, rr, style.halo, pos, alpha, 3);
    float w = (1.5f * drop_vis + 2.5f) * unit;
    // The cap at 1 lets the pulse shrink the ring but not grow it, and taking off half the width
    // keeps the white stroke's outer edge within rr. The black pass reaches 1.5 units further,
    // still inside the 3 units left free at the frame's edge.
    float rho = std::min(1.0f, 1.0f + 0.03f * drop_vis * std::sin(9.0f * t)) * (rr - w / 2.0f);
    // About sixteen dashes fit around the ring. With drop_vis at 0 and a period of 20, the gap is
    // 9 and the dash 11; as drop_vis reaches 1 the gap shrinks to its floor of 0.01 and the ring
    // looks closed.
    float period = std::max(1.0f, TWO_PI * rho / 16.0f);
    float gap = (1.0f - drop_vis) * 0.45f * period;
    double dashes[2] = {period - gap, std::max(gap, 0.01f)};
    float strength = 0.4f * drop_vis + 0.6f * b.press_level * y_vis;
    // The wider black pass goes first and leaves a dark edge of 1.5 units on both sides of the
    // white one. Both use the same dashes and offset, so they stay aligned.
    for (int pass = 0; pass < 2; ++pass) {
      cairo_new_path(cr);
      cairo_arc(cr, cc.x, cc.y, rho, 0, 2 * M_PI);
      cairo_close_path(cr);
      stroke_setup(cr, pass == 0 ? w + 3.0f * unit : w);
      cairo_set_dash(cr, dashes, 2, 30.0f * t * unit);
      if (pass == 0)
        set_rgba(cr, {0, 0, 0}, 0.7f * strength);
      else
        set_rgba(cr, {255, 255, 255}, strength);
      cairo_stroke(cr);
    }
  }
  if (drop_vis > 0.01f) {
    for (int j = 0; j < 3; ++j) {
      // Three ripples a third of a cycle apart. Each grows from just outside the body to just
      // inside rr while it fades: for j = 1 and t = 1, f is 0.633 and the opacity 0.367 of
      // drop_vis.
      float x = float(j) / 3.0f + 1.3f * t;
      float f = x - std::trunc(x);
      cairo_new_path(cr);
      cairo_arc(cr, p.x, p.y, 1.05f * r0 + f * (0.95f * rr - 1.05f * r0), 0, 2 * M_PI);
      cairo_close_path(cr);
      stroke_setup(cr, 4.0f * unit);
      set_rgba(cr, style.halo, (1.0f - f) * drop_vis);
      cairo_stroke(cr);
    }
  }
  raster::Path body;
  Vec2 c = p;
  float rm = r0;
  if (overlay) {
    MorphBody morph = morph_body(*overlay, radii, p, r0, pc);
    body = std::move(morph.path);
    // From here the gradient, lights and highlight follow the morphing shape; the arrow further
    // down still uses p and r0.
    c = morph.centre;
    rm = morph.radius;
    // The card is painted opaque and before the body, so it appears as the body above it fades. At
    // y_vis 1 the body would hide it, so it is skipped.
    if (y_vis < 1.0f) {
      add_path(cr, body);
      if (snapshot) {
        cairo_pattern_t* pic = cairo_pattern_create_for_surface(snapshot);
        float sx = overlay->w / float(cairo_image_surface_get_width(snapshot));
        float sy = overlay->h / float(cairo_image_surface_get_height(snapshot));
        cairo_matrix_t m;
        // A pattern matrix goes from the frame to the picture, the reverse of placing it. For a
        // 240-pixel snapshot at x 300 stretched to 560, sx is 2.33: x 300 reads column 0 and x 860
        // reads column 240.
        cairo_matrix_init(&m, 1 / sx, 0, 0, 1 / sy, -overlay->x / sx, -overlay->y / sy);
        cairo_pattern_set_matrix(pic, &m);
        cairo_pattern_set_extend(pic, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pic, CAIRO_FILTER_BILINEAR);
        cairo_set_source(cr, pic);
        cairo_fill(cr);
        cairo_pattern_destroy(pic);
      } else {
        std::uint32_t rgb = panel_rgb();
        set_rgba(cr, {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)}, 1);
        cairo_fill(cr);
      }
    }
  } else {
    body = outline_path(outline_points(radii, p, 1.0f));
  }
  if (y_vis > 0) {
    // The gradient starts from a point up and to the left of the centre, which shades the body as
    // if lit from there.
    cairo_pattern_t* g = cairo_pattern_create_radial(c.x - 0.35f * rm, c.y - 0.4f * rm, 0, c.x, c.y, 1.15f * rm);
    const Rgb* stops[3] = {&style.body_centre, &style.body_middle, &style.body_edge};
    for (int i = 0; i < 3; ++i) {
      raster::Color q = rgba(*stops[i], y_vis);
      cairo_pattern_add_color_stop_rgba(g, i * 0.5, q.r, q.g, q.b, q.a);
    }
    cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
    add_path(cr, body);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);

    // The lights and the highlight through the body's clip: cairo keeps the clip's coverage over the
    // body's extents once, and each circle is filled through it without a group of its own.
    cairo_save(cr);
    add_path(cr, body);
    cairo_clip(cr);
    struct Light {
      float speed;
      Rgb color;
      float phase;
    } lights[3] = {{0.7f, style.light_1, 0.0f}, {-0.55f, style.light_2, 2.1f}, {0.45f, style.light_3, 4.2f}};
    float pos[2] = {0, 1};
    for (const Light& light : lights) {
      float a = light.speed * t + light.phase;
      // The orbit varies between 0.33 and 0.57 of rm, and each light is 0.85 rm wide in radius, so
      // the lights reach past the body and depend on the clip.
      float orbit = (0.45f + 0.12f * std::sin(light.phase + 0.9f * t)) * rm;
      float alpha[2] = {style.light_opacity * y_vis, 0};
      radial_circle(cr, c.x + 0.8f * lim.x + orbit * std::cos(a), c.y + 0.8f * lim.y + orbit * std::sin(a), 0.85f * rm,
                    light.color, pos, alpha, 2);
    }
    float alpha[2] = {std::min(1.0f, 0.55f * y_vis), 0};
    radial_circle(cr, c.x - 0.38f * rm, c.y - 0.45f * rm, 0.42f * rm, {255, 255, 255}, pos, alpha, 2);
    // The clip must be gone before the rim is stroked, or the outer half of the line would be cut
    // away.
    cairo_restore(cr);
    add_path(cr, body);
    stroke_setup(cr, 1.2f * unit);
    set_rgba(cr, {255, 255, 255}, std::min(1.0f, 0.22f * y_vis));
    cairo_stroke(cr);
  }
  if (drop_vis > 0.01f) {
    float y0 = p.y + 0.07f * r0 * std::sin(6.0f * t);
    cairo_new_path(cr);
    // Two subpaths in one stroke: the shaft, then the head, meeting at the tip. The whole arrow
    // bobs by 0.07 of r0 around p.
    cairo_move_to(cr, p.x, y0 - 0.4f * r0);
    cairo_line_to(cr, p.x, y0 + 0.3f * r0);
    cairo_move_to(cr, p.x - 0.27f * r0, y0 + 0.03f * r0);
    cairo_line_to(cr, p.x, y0 + 0.3f * r0);
    cairo_line_to(cr, p.x + 0.27f * r0, y0 + 0.03f * r0);
    cairo_set_line_width(cr, 0.16f * r0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_dash(cr, nullptr, 0, 0);
    set_rgba(cr, {255, 255, 255}, drop_vis);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  // Finishes pending drawing so the caller can read the pixels directly.
  cairo_surface_flush(target);
}
