// Status icons: quads facing the camera, cut from an icon sheet and drawn
// with the player's opacity.

layout(std140, binding = HM_BINDING(0, 0)) uniform Camera {
    mat4 view_proj;
    vec4 color;  // white; alpha: the icons' opacity
} camera;

// Sampled through the sampler of binding 1.
layout(binding = HM_BINDING(1, 0)) uniform sampler2D sheet;

#ifdef HM_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;

layout(location = 0) out vec2 v_uv;

void vs() {
    gl_Position = camera.view_proj * vec4(position, 1.0);
    v_uv = uv;
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec2 v_uv;

layout(location = 0) out vec4 colour;

void fs() {
    colour = texture(sheet, v_uv) * camera.color;
}
#endif
