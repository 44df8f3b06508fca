// Dialogs, glyphs, icons, the cursor and fades: textured, tinted quads given
// in target pixels from the top left; and the splash logo, whose rays turn
// with the logo time.

// x, y: the target's size in pixels; z: the logo time in seconds; w: 0.
layout(std140, binding = HM_BINDING(0, 0)) uniform Screen {
    vec4 size;
} screen;

// Sampled through the sampler of binding 1.
layout(binding = HM_BINDING(1, 0)) uniform sampler2D tex;

#ifdef HM_VERTEX
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

void vs_main() {
    gl_Position = vec4(pos.x / screen.size.x * 2.0 - 1.0, 1.0 - pos.y / screen.size.y * 2.0, 0.0, 1.0);
    v_uv = uv;
    v_color = color;
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;

layout(location = 0) out vec4 colour;

void fs_main() {
    colour = texture(tex, v_uv) * v_color;
}

// The logo image is 1600 × 900: red holds the logo, green where rays show,
// blue the ray pattern, which turns about texel (800, 421).
void fs_logo() {
    vec4 base = texture(tex, v_uv);
    float a = screen.size.z;
    float sn = sin(a);
    float cs = cos(a);
    vec2 p = v_uv * vec2(1600.0, 900.0) + vec2(-800.0, -421.0);
    vec2 r = vec2(cs * p.x + sn * p.y + 800.0, -sn * p.x + cs * p.y + 421.0);
    vec4 rays = texture(tex, r * vec2(0.000624999986, 0.00111111114));
    float i = base.r + base.g * (1.0 - rays.b);
    // A dark logo on white.
    colour = vec4(vec3(1.0) - i * vec3(0.831372559, 0.792156875, 0.752941191), v_color.a);
}
#endif
