// Ground decals: roads, fields and footprints laid on the terrain. Lit like
// the ground (without its transition map's ambient), fogged, and under water
// darkened or tinted as the ground is. Their blend keeps the destination's
// alpha, the ground's underwater factor that the water pass reads.

// Every texture through the one sampler of binding 3.
layout(binding = HM_BINDING(1, 0)) uniform sampler2D diffuse;
layout(binding = HM_BINDING(1, 1)) uniform sampler2D mask;  // the blend decals' ground texture
layout(binding = HM_BINDING(1, 2)) uniform sampler2D snow_tex;

#ifdef HM_VERTEX
layout(location = 0) in ivec4 pos;    // x, y in cells; z the height × 256; w the alpha × 255
layout(location = 1) in ivec4 uv;     // xy: diffuse coordinates; zw: mask coordinates
layout(location = 2) in vec4 normal;  // xyz mapped to 0..1

layout(location = 0) out vec4 t0;
layout(location = 1) out vec4 t1;  // diffuse term, ambient factor, fog, alpha
layout(location = 2) out vec4 t2;  // detail coordinates, rock height, underwater factor
layout(location = 3) out vec3 t3;  // triplanar weights
layout(location = 4) out vec3 v_shadow;

void vs_decal() {
    vec3 n = normalize(normal.xyz * 2.0 - 1.0);
    float d = dot(n, g.light_dir.xyz);
    vec3 world = vec3(float(pos.x), float(pos.y), float(pos.z) * 0.00390625);
    vec4 clip = g.view_proj * vec4(world, 1.0);
    gl_Position = clip;
    t1 = vec4(-d, (d + 3.0) * 0.5, (clip.w + g.fog.x) * g.fog.y, float(pos.w) * 0.00392156886);
    t0 = vec4(uv);
    t2 = vec4(float(pos.x) * 0.0625, float(pos.y) * 0.0625, float(pos.z) * 0.000244140625,
              (float(pos.z) * 0.00390625 + 0.75) * -0.666666687);
    vec3 n2 = n * n;
    t3 = n2 * n2;
    v_shadow = shadow_coord(world);
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec4 t0;
layout(location = 1) in vec4 t1;
layout(location = 2) in vec4 t2;
layout(location = 3) in vec3 t3;
layout(location = 4) in vec3 v_shadow;

layout(location = 0) out vec4 out_colour;

vec3 light(vec3 base) {
    vec3 lit = base * (g.ambient_color.rgb * t1.y + g.light_color.rgb * sun_shadow(v_shadow) * clamp(t1.x, 0.0, 1.0));
    return lit + min(g.fog_color.w, clamp(t1.z, 0.0, 1.0)) * (g.fog_color.rgb - lit);
}

// Tiled decals: the diffuse alpha marks where snow settles; the border
// atlas's green channel gives the coverage.
void fs_tiled() {
    vec2 uv = t0.xy * 0.0625;
    vec4 base = texture(diffuse, uv);
    vec4 s = texture(snow_tex, uv);
    vec3 lit = light(mix(base.rgb, s.rgb, base.a * g.user.x));
    float coverage = texture(mask, t0.zw * 0.000244140625).g;
    out_colour = vec4(lit * (1.0 - clamp(t2.w, 0.0, 1.0)), coverage * t1.w);
}

// A footprint texture over a ground texture laid on three planes.
void fs_blend() {
    vec2 uv = t0.xy * 0.000244140625;
    vec4 base = texture(diffuse, uv);
    vec4 s = texture(snow_tex, uv);
    vec4 px = texture(mask, vec2(t2.y, t2.z));
    vec4 py = texture(mask, vec2(t2.x, t2.z));
    vec4 pz = texture(mask, vec2(uv.y, uv.x));
    vec3 ground = px.rgb * t3.x + py.rgb * t3.y + pz.rgb * t3.z;
    vec3 colour = mix(mix(ground, base.rgb, base.a), s.rgb, t3.z * g.user.x);
    out_colour = vec4(light(colour), pz.a);
}

// Tinted under water like the ground.
void fs_plain() {
    vec2 uv = t0.xy * 0.000244140625;
    vec4 base = texture(diffuse, uv);
    out_colour = vec4(mix(light(base.rgb), vec3(0.025, 0.123, 0.19), clamp(t2.w, 0.0, 1.0)), base.a * t1.w);
}
#endif
