// Rivers and lakes: two layers of a moving normal map bend the reflection
// and the scene behind the water, a highlight cube adds the glints, and
// where the ground below lies only just under water (its alpha in the scene
// copy) the ground shows through.

// The normal map and the highlight cube repeat (binding 4); the scene copy
// and the reflection clamp (binding 5).
layout(binding = HM_BINDING(1, 0)) uniform sampler2D water_tex;
layout(binding = HM_BINDING(1, 1)) uniform sampler2D frame_tex;
layout(binding = HM_BINDING(1, 2)) uniform sampler2D reflection_tex;
layout(binding = HM_BINDING(1, 3)) uniform samplerCube highlight;

#ifdef HM_VERTEX
layout(location = 0) in ivec4 pos;    // x, y in 1/48 cell; z the height × 256
layout(location = 1) in ivec2 uv;     // texture coordinates × 1024
layout(location = 2) in vec4 normal;  // z: the vertex's alpha

layout(location = 0) out vec3 v_view;
layout(location = 1) out vec4 v_screen;
layout(location = 2) out float v_fog;
layout(location = 3) out float v_alpha;
layout(location = 4) out vec3 v_shadow;
layout(location = 5) out vec2 v_layer1;
layout(location = 6) out vec2 v_layer2;

void water_common() {
    vec3 world = vec3(float(pos.x) * 0.020833334, float(pos.y) * 0.020833334, float(pos.z) * 0.00390625);
    v_view = world - g.camera_pos.xyz;
    vec4 clip = g.view_proj * vec4(world, 1.0);
    gl_Position = clip;
    // Where the point lies in the scene textures, before the divide.
    v_screen = vec4(0.5 * clip.x + 0.5 * clip.w, -0.5 * clip.y + 0.5 * clip.w, clip.z, clip.w);
    v_fog = (clip.w + g.fog.x) * g.fog.y;
    v_alpha = normal.z;
    v_shadow = shadow_coord(world);
}

// Both layers flow along v.
void vs_river() {
    water_common();
    vec2 t = vec2(uv) * 0.0009765625;
    float time = g.camera_forward.w;
    v_layer1 = vec2(t.x, t.y + 0.02 * time);
    v_layer2 = vec2(t.x, t.y + 0.01 * time);
}

// The layers drift slowly two ways.
void vs_lake() {
    water_common();
    vec2 t = vec2(uv) * 0.0009765625;
    float time = g.camera_forward.w;
    v_layer1 = vec2(t.x, t.y - 0.0057 * time);
    v_layer2 = vec2(t.x + 0.005 * time, t.y + 0.01 * time);
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec3 v_view;
layout(location = 1) in vec4 v_screen;
layout(location = 2) in float v_fog;
layout(location = 3) in float v_alpha;
layout(location = 4) in vec3 v_shadow;
layout(location = 5) in vec2 v_layer1;
layout(location = 6) in vec2 v_layer2;

layout(location = 0) out vec4 out_colour;

void fs_water() {
    // The normal map keeps its two components in alpha and green.
    vec4 a = texture(water_tex, v_layer1);
    vec4 b = texture(water_tex, v_layer2);
    vec2 d = vec2(a.w * 2.0 - 1.0 + b.w * 2.0 - 1.0, a.y * 2.0 - 1.0 + b.y * 2.0 - 1.0);
    vec2 h = d * 0.5;
    vec3 n = vec3(h.x, h.y, 1.0 - length(h));
    vec3 v = normalize(v_view);
    vec3 r = v - 2.0 * dot(v, n) * n;

    vec2 s = v_screen.xy / v_screen.w;
    vec3 glint = texture(highlight, r).rgb * 1.5;
    vec4 frame = texture(frame_tex, d * 0.025 + s);
    vec4 refl = texture(reflection_tex, d * 0.3 + s);

    float f = dot(-v, vec3(2.0 * d, n.z));
    float f2 = f * f;
    vec3 reflected = glint * refl.a + refl.rgb;
    vec3 sun = vec3(0.165, 0.1815, 0.165) * sun_shadow(v_shadow);
    vec3 colour = reflected * (1.0 - f2) * 0.67 + frame.rgb * f2 * 0.67 + sun;
    float fog = min(g.fog_color.w, clamp(v_fog, 0.0, 1.0));
    vec3 fogged = mix(colour, g.fog_color.rgb, fog);
    out_colour = vec4(mix(frame.rgb, fogged, frame.a), v_alpha);
}
#endif
