// Buildings, trees, citizens, animals, boats and carried goods: instanced
// meshes in six material classes, rigid or skinned, drawn into the sun's
// shadow map, the planar reflection and the scene. Each pipeline builds one
// vertex entry and at most one fragment entry of this file; the entry being
// built is the one whose name is defined.

layout(std140, binding = HM_BINDING(1, 3)) uniform Range {
    mat4 rigid;   // the part's bone in its bind pose
    vec4 damage;  // x: 1 when the part has a damage texture
} range;

#if defined(vs_skinned) || defined(vs_skinned_character)
#define HM_SKINNED_ENTRY 1
#endif

#ifdef HM_VERTEX
layout(location = 0) in ivec4 position;  // model units × 512
layout(location = 1) in ivec4 texcoord;  // xy: diffuse × 512; zw: occlusion × 8192
layout(location = 2) in vec4 normal;     // xyz mapped to 0..1
#ifdef HM_SKINNED_ENTRY
layout(location = 3) in vec4 weights;
layout(location = 4) in uvec4 bones;
#else
layout(location = 3) in ivec2 user;  // billboard corner, or foliage wind weight
#endif
// The instance's placement, column by column.
layout(location = 5) in vec4 m0;
layout(location = 6) in vec4 m1;
layout(location = 7) in vec4 m2;
layout(location = 8) in vec4 m3;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec2 v_uv_ao;
layout(location = 2) out vec4 v_light;  // diffuse, ambient factor, fog, leaf flag
layout(location = 3) out vec4 v_snow;   // snow coordinates, normal z, world z
layout(location = 4) out vec3 v_shadow;

vec3 local_point() {
    return vec3(position.xyz) / 512.0;
}

vec3 local_normal() {
    return normal.xyz * 2.0 - 1.0;
}

mat4 instance_matrix() {
    return mat4(m0, m1, m2, m3);
}

// The instance matrix without the outfit that characters keep in m3.w.
mat4 placement_matrix() {
    return mat4(m0, m1, m2, vec4(m3.xyz, 1.0));
}

void finish(vec3 p, vec3 n, float leaf) {
    gl_Position = g.view_proj * vec4(p, 1.0);
    v_uv = vec2(texcoord.xy) / 512.0;
    v_uv_ao = vec2(texcoord.zw) / 8192.0;
    float d = dot(n, g.light_dir.xyz);
    v_light = vec4(-d, d * 0.5 + 1.5, (gl_Position.w + g.fog.x) * g.fog.y, leaf);
    v_snow = vec4(p.xy * 0.0625, n.z, p.z);
    v_shadow = shadow_coord(p);
}

void rigid_finish(mat4 model) {
    vec3 p = (model * vec4(local_point(), 1.0)).xyz;
    vec3 n = normalize((model * vec4(local_normal(), 0.0)).xyz);
    finish(p, n, 0.0);
}

// One of eight horizontal strips of the texture, picked by the outfit.
void outfit_strip(float outfit) {
    v_uv.x = (float(texcoord.x) / 512.0 + outfit) * 0.125;
}

#ifdef vs_main
void vs_main() {
    rigid_finish(instance_matrix() * range.rigid);
}
#endif

#ifdef vs_character
void vs_character() {
    rigid_finish(placement_matrix() * range.rigid);
    outfit_strip(m3.w);
}
#endif

#ifdef HM_SKINNED_ENTRY
void skinned_finish() {
    mat4 placement = placement_matrix();
    mat4 s = skin_matrix(bones, weights);
    vec3 p = (placement * vec4(skin_point(s, local_point()), 1.0)).xyz;
    vec3 n = normalize((placement * s * vec4(local_normal(), 0.0)).xyz);
    finish(p, n, 0.0);
}
#endif

#ifdef vs_skinned
void vs_skinned() {
    skinned_finish();
}
#endif

#ifdef vs_skinned_character
void vs_skinned_character() {
    skinned_finish();
    outfit_strip(m3.w);
}
#endif

#ifdef vs_foliage
void vs_foliage() {
    mat4 model = instance_matrix() * range.rigid;
    vec3 p = (model * vec4(local_point(), 1.0)).xyz;
    vec3 n = normalize((model * vec4(local_normal(), 0.0)).xyz);
    float time = g.camera_forward.w;
    p.xy += sin(p.xy + time) * vec2(user) * 3.05175786e-06;
    finish(p, n, 0.0);
}
#endif

#ifdef vs_billboard
// Leaf cards: a vertex with a corner offset is pushed out in the camera's
// plane, bent toward the camera by its normal, swayed by the wind and lit
// with the crown's round normal. A vertex without one is an ordinary vertex.
void vs_billboard() {
    mat4 inst = instance_matrix();
    mat4 model = inst * range.rigid;
    vec3 q = local_point();
    vec3 world = (model * vec4(q, 1.0)).xyz;
    vec3 scale = vec3(length(inst[0].xyz), length(inst[1].xyz), length(inst[2].xyz));
    vec3 n = normalize((model * vec4(normalize(local_normal()), 0.0)).xyz);

    vec2 corner = vec2(user);
    float leaf = dot(corner, corner) >= 0.05 ? 1.0 : 0.0;
    vec3 right = g.camera_right.xyz;
    vec3 forward = g.camera_forward.xyz;
    vec3 up = g.camera_up.xyz;
    vec3 nc = vec3(dot(n, right), dot(n, forward), dot(n, up)) * leaf;
    vec3 r = normalize(right + 0.5 * nc.x * forward) * scale.x;
    vec3 u = normalize(up + 0.5 * nc.z * forward) * scale.z;

    float time = g.camera_forward.w;
    vec2 wind = sin(world.xy + time) * 0.025 * dot(nc, nc) * vec2(scale.x, scale.z) * leaf;
    world += r * wind.x + u * wind.y;
    world += r * corner.x / 8192.0 + u * corner.y / 8192.0;

    vec3 crown = normalize(vec3(q.x * scale.x, q.y * scale.y, q.z * scale.z + 4.0));
    finish(world, mix(n, crown, leaf), leaf);
}
#endif
#endif

#ifdef HM_FRAGMENT
// Each texture is sampled through the model sampler (binding 2).
layout(binding = HM_BINDING(1, 0)) uniform sampler2D diffuse_tex;
layout(binding = HM_BINDING(1, 1)) uniform sampler2D ao_tex;
layout(binding = HM_BINDING(1, 4)) uniform sampler2D snow_tex;
layout(binding = HM_BINDING(1, 5)) uniform sampler2D damage_tex;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec2 v_uv_ao;
layout(location = 2) in vec4 v_light;
layout(location = 3) in vec4 v_snow;
layout(location = 4) in vec3 v_shadow;

layout(location = 0) out vec4 out_colour;

vec3 lit(vec3 c0, float ao) {
    vec3 light = g.ambient_color.rgb * v_light.y * ao +
                 g.light_color.rgb * sun_shadow(v_shadow) * clamp(v_light.x, 0.0, 1.0);
    vec3 col = c0 * light;
    float f = min(g.fog_color.w, clamp(v_light.z, 0.0, 1.0));
    return col + f * (g.fog_color.rgb - col);
}

// Burnt and broken buildings: the damage texture, tiled four times over the
// occlusion coordinates, blended in less on bright colours. Sampled before
// the branch so that every fragment takes the same path to its sample.
vec3 damaged(vec3 b) {
    vec3 damage = texture(damage_tex, v_uv_ao * 4.0).rgb;
    if (range.damage.x < 0.5) {
        return b;
    }
    float l = 1.0 - (b.r * b.r + b.g * b.g + b.r * b.b);
    float w = min(1.0 - l * l, 0.75);
    if (w < 0.0) {
        return b;
    }
    return b + (damage - b) * w;
}

float occlusion() {
    return texture(ao_tex, v_uv_ao).r;
}

vec3 snow_colour() {
    return texture(snow_tex, v_snow.xy).rgb;
}

// The leaf loss thins the crown's cards in both passes.
float leaf_alpha(float a) {
    return a - v_light.w * g.user.z;
}

#ifdef fs_opaque
void fs_opaque() {
    vec4 base = texture(diffuse_tex, v_uv);
    float ao = occlusion();
    vec3 colour = lit(damaged(base.rgb), ao);
    reflect_clip(v_snow.w);
    out_colour = vec4(colour, base.a);
}
#endif

#ifdef fs_snow
void fs_snow() {
    vec4 base = texture(diffuse_tex, v_uv);
    float ao = occlusion();
    vec3 snow = snow_colour();
    float m = base.a * v_snow.z * g.user.x * ao * ao;
    vec3 colour = lit(mix(damaged(base.rgb), snow, m), ao);
    reflect_clip(v_snow.w);
    out_colour = vec4(colour, 0.0);
}
#endif

// The cut-out classes test their alpha after their samples and before their
// light: a software rasterizer stops shading a block of pixels once all of
// them are dropped, so the sun's shadow taps are spent only on what is drawn.
// The samples stay before the test, where every pixel of a block still has
// its neighbours for the filtering.
#ifdef fs_alpha
void fs_alpha() {
    vec4 base = texture(diffuse_tex, v_uv);
    float ao = occlusion();
    vec3 c0 = damaged(base.rgb);
    reflect_clip(v_snow.w);
    if (base.a < 0.5) {
        discard;
    }
    out_colour = vec4(lit(c0, ao), base.a);
}
#endif

#ifdef fs_foliage
void fs_foliage() {
    vec4 base = texture(diffuse_tex, v_uv);
    float ao = occlusion();
    vec3 snow = snow_colour();
    reflect_clip(v_snow.w);
    if (base.a < 0.5) {
        discard;
    }
    float ao2 = ao * ao;
    float m = ao2 * ao2 * v_snow.z * g.user.x;
    out_colour = vec4(lit(mix(base.rgb, snow, m), ao), 0.0);
}
#endif

#ifdef fs_billboard
void fs_billboard() {
    vec4 base = texture(diffuse_tex, v_uv);
    float ao = occlusion();
    reflect_clip(v_snow.w);
    if (leaf_alpha(base.a) < 0.5) {
        discard;
    }
    vec3 autumn = dot(base.rgb, base.rgb) * vec3(0.913725495, 0.725490212, 0.278431386);
    vec3 rgb = base.rgb + v_light.w * g.user.y * (autumn - base.rgb);
    out_colour = vec4(lit(rgb, ao), 0.0);
}
#endif

// The shadow pass cuts at half the colour pass's alpha.
#ifdef fs_depth_alpha
void fs_depth_alpha() {
    if (texture(diffuse_tex, v_uv).a < 0.25) {
        discard;
    }
}
#endif

#ifdef fs_depth_billboard
void fs_depth_billboard() {
    if (leaf_alpha(texture(diffuse_tex, v_uv).a) < 0.5) {
        discard;
    }
}
#endif
#endif
