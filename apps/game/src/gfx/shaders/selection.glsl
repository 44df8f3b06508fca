// The selection outline: the selected object's silhouette marked in the
// stencil (entry mask), then a band of fixed screen width along its outline
// edges (entry edge), drawn in one warm yellow (entry colour) only where
// the stencil is still clear, that is outside the silhouette.

layout(std140, binding = HM_BINDING(0, 0)) uniform Uniforms {
    mat4 vp;
    vec4 right;  // xyz: the camera's right axis; w: 1 / render width in pixels
    vec4 up;     // xyz: the camera's up axis
} u;

#ifdef HM_VERTEX
layout(location = 0) in vec3 a;  // a mask vertex, or the end of the segment this edge vertex sits at
#ifdef edge
layout(location = 1) in float corner;  // +1 or -1: the side of the segment it is pushed to
layout(location = 2) in vec3 b;        // the segment's other end
#endif

#ifdef mask
void mask() {
    gl_Position = u.vp * vec4(a, 1.0);
}
#endif

#ifdef edge
// right.w is half a pixel in normalised x; divided by the change of
// normalised x across one world unit along the camera's right axis it is
// the world length of half a pixel at a. Four of them make `width`, two
// pixels: the band reaches `width` to each side of the edge and past each
// end, and the stencil hides its inner half.
void edge() {
    vec4 p = u.vp * vec4(a, 1.0);
    vec4 q = u.vp * vec4(a + u.right.xyz, 1.0);
    float width = (u.right.w / (q.x / q.w - p.x / p.w)) * 4.0;
    vec3 direction = normalize(b - a);
    // The band widens across the edge as seen on the screen: square to the
    // edge and to the view direction (up × right). Square to the camera's
    // up axis instead, it would lie along the view wherever the edge runs
    // across the screen, and show no width there.
    vec3 forward = cross(u.up.xyz, u.right.xyz);
    vec3 side = normalize(cross(direction, forward));
    gl_Position = u.vp * vec4(a - direction * width + side * (corner * width), 1.0);
}
#endif
#endif

#ifdef HM_FRAGMENT
layout(location = 0) out vec4 outline_colour;

void colour() {
    outline_colour = vec4(0.99, 0.8, 0.3, 1.0);
}
#endif
