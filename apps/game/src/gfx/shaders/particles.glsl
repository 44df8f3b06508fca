// Particles: sprites that face the camera and turn in the view plane, shaded
// through a normal map with a fixed light turned with the sprite and fogged;
// and water particles that lie flat on the ground, neither lit nor fogged.

// Both sampled through the sampler of binding 2.
layout(binding = HM_BINDING(1, 0)) uniform sampler2D diffuse;
layout(binding = HM_BINDING(1, 1)) uniform sampler2D normal_map;

#ifdef HM_VERTEX
layout(location = 0) in vec3 pos;     // the particle's centre
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec2 corner;  // the corner's offset before the turn
layout(location = 4) in float rot;    // radians

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_colour;
layout(location = 2) out vec3 v_light;
layout(location = 3) out float v_fog;

vec2 turned_corner() {
    float cr = cos(rot);
    float sr = sin(rot);
    return vec2(cr * corner.x - sr * corner.y, cr * corner.y + sr * corner.x);
}

void vs_lit() {
    vec2 o = turned_corner();
    vec3 world = pos + o.x * g.camera_right.xyz + o.y * g.camera_up.xyz;
    vec4 clip = g.view_proj * vec4(world, 1.0);
    gl_Position = clip;
    v_uv = uv;
    v_colour = color;
    float cr = cos(rot);
    float sr = sin(rot);
    v_light = vec3(0.632436454 * (cr - sr), 0.632436454 * (sr + cr), 0.447267622);
    v_fog = (clip.w + g.fog.x) * g.fog.y;
}

void vs_flat() {
    vec3 world = pos + vec3(turned_corner(), 0.0);
    gl_Position = g.view_proj * vec4(world, 1.0);
    v_uv = uv;
    v_colour = color;
    v_light = vec3(0.0);
    v_fog = 0.0;
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_colour;
layout(location = 2) in vec3 v_light;
layout(location = 3) in float v_fog;

layout(location = 0) out vec4 out_colour;

void fs_lit() {
    vec4 m = texture(normal_map, v_uv);
    vec2 nxy = vec2(m.a * 2.0 - 1.0, m.g * 2.0 - 1.0);
    vec3 n = vec3(nxy, 1.0 - length(nxy));
    float d = dot(n, v_light) * 2.0;
    float a = clamp((d * d + 1.0) * 0.5, 0.0, 1.0);
    vec3 lit = a * g.ambient_color.rgb + clamp(d * d * g.light_color.rgb, 0.0, 1.0);
    vec4 base = texture(diffuse, v_uv) * v_colour;
    vec3 shade = lit * base.rgb;
    float f = min(g.fog_color.w, clamp(v_fog, 0.0, 1.0));
    out_colour = vec4(shade + f * (g.fog_color.rgb - shade), base.a);
}

void fs_flat() {
    out_colour = texture(diffuse, v_uv) * v_colour;
}
#endif
