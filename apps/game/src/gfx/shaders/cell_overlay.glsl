// The cell overlay: the footprint cells of a building being placed, each a
// tile of the selection strip tinted with the cell's colour.

layout(std140, binding = HM_BINDING(0, 0)) uniform Camera {
    mat4 view_proj;
} camera;

// Sampled through the sampler of binding 1.
layout(binding = HM_BINDING(1, 0)) uniform sampler2D strip;

#ifdef HM_VERTEX
layout(location = 0) in vec3 p;     // world position, just above the ground
layout(location = 1) in vec2 uv;    // into the strip
layout(location = 2) in vec4 tint;  // red, green, blue, alpha

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_tint;

void vs() {
    gl_Position = camera.view_proj * vec4(p, 1.0);
    v_uv = uv;
    v_tint = tint;
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_tint;

layout(location = 0) out vec4 colour;

void fs() {
    colour = texture(strip, v_uv) * v_tint;
}
#endif
