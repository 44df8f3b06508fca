// The ground: four tiled textures blended by the map's transition map, lit by
// the sun, the ambient light and the sun's shadow, tinted under water and
// fogged. The alpha channel carries how deep under water the ground lies.
//
// Built in four variants: HM_GROUND_NO_ROCK draws chunks whose transition
// map holds no rock, HM_GROUND_NO_SNOW those whose map holds no snow in a
// season without snow. Their weights there are exactly 0, so the variant
// skips their samples (a software rasterizer pays for every sample on every
// pixel, whatever a branch would say) and its colour is the same to the bit.
// HM_NO_CLIP builds the scene pass's, which never clips.

// Ground textures through the repeating sampler (binding 5), the transition
// map through the clamping one (binding 6).
layout(binding = HM_BINDING(1, 0)) uniform sampler2D grass;
layout(binding = HM_BINDING(1, 1)) uniform sampler2D dirt;
layout(binding = HM_BINDING(1, 2)) uniform sampler2D snow;
layout(binding = HM_BINDING(1, 3)) uniform sampler2D rock;
layout(binding = HM_BINDING(1, 4)) uniform sampler2D transition_map;

#ifdef HM_VERTEX
layout(location = 0) in ivec4 pos;     // x, y in cells; z the saved height (× 256)
layout(location = 1) in ivec2 uv;      // transition-map coordinates × 16384
layout(location = 2) in vec4 normal;   // xyz mapped to 0..1

layout(location = 0) out vec3 v_normal;
layout(location = 1) out float v_diffuse;
layout(location = 2) out float v_ambient;
layout(location = 3) out float v_world_z;
layout(location = 4) out vec3 v_shadow;
layout(location = 5) out float v_fog;
layout(location = 6) out vec2 v_detail;
layout(location = 7) out vec2 v_tr;
layout(location = 8) out float v_rock_height;
layout(location = 9) out float v_underwater;

void vs_main() {
    vec3 n = normalize(normal.xyz * 2.0 - 1.0);
    float d = dot(n, g.light_dir.xyz);
    v_normal = n;
    // The light direction points the way the light travels.
    v_diffuse = -d;
    v_ambient = (d + 3.0) * 0.5;
    vec3 p = vec3(float(pos.x), float(pos.y), float(pos.z) * 0.00390625);
    gl_Position = g.view_proj * vec4(p, 1.0);
    v_world_z = p.z;
    v_shadow = shadow_coord(p);
    v_fog = (gl_Position.w + g.fog.x) * g.fog.y;
    v_detail = vec2(float(pos.x), float(pos.y)) * 0.0625;
    v_tr = vec2(uv) * 6.10351562e-05;
    v_rock_height = float(pos.z) * 0.000244140625;
    // 0 at height -0.75, 1 at -2.25, negative above.
    v_underwater = (float(pos.z) * 0.00390625 + 0.75) * -0.666666687;
}
#endif

#ifdef HM_FRAGMENT
layout(location = 0) in vec3 v_normal;
layout(location = 1) in float v_diffuse;
layout(location = 2) in float v_ambient;
layout(location = 3) in float v_world_z;
layout(location = 4) in vec3 v_shadow;
layout(location = 5) in float v_fog;
layout(location = 6) in vec2 v_detail;
layout(location = 7) in vec2 v_tr;
layout(location = 8) in float v_rock_height;
layout(location = 9) in float v_underwater;

layout(location = 0) out vec4 out_colour;

void fs_main() {
#ifndef HM_GROUND_NO_ROCK
    vec3 top = texture(rock, v_detail).rgb;
#endif
    vec3 grass_colour = texture(grass, v_detail).rgb;
    vec3 dirt_colour = texture(dirt, v_detail).rgb;
#ifndef HM_GROUND_NO_SNOW
    vec3 snow_colour = texture(snow, v_detail).rgb;
#endif
#ifndef HM_GROUND_NO_ROCK
    vec3 side1 = texture(rock, vec2(v_detail.y, v_rock_height)).rgb;
    vec3 side2 = texture(rock, vec2(v_detail.x, v_rock_height)).rgb;
#endif
    vec4 tr = texture(transition_map, v_tr);
    vec3 n = v_normal;

    vec3 ground = mix(grass_colour, dirt_colour, tr.z);
#ifdef HM_GROUND_NO_ROCK
    vec3 colour = ground;
#else
    vec3 rock_colour = top * abs(n.z) + side1 * abs(n.x) + side2 * abs(n.y);
    vec3 colour = mix(ground, rock_colour, tr.y);
#endif
#ifndef HM_GROUND_NO_SNOW
    float nz2 = n.z * n.z;
    float snow_amount = max(nz2 * nz2 * g.user.x, tr.w);
    colour = mix(colour, snow_colour, snow_amount);
#endif
    colour = mix(colour, vec3(0.025, 0.123, 0.19), clamp(v_underwater, 0.0, 1.0));

    vec3 light = g.light_color.rgb * sun_shadow(v_shadow) * clamp(v_diffuse, 0.0, 1.0) +
                 g.ambient_color.rgb * v_ambient * tr.x;
    vec3 lit = colour * light;
    float fog_amount = clamp(min(g.fog_color.w, v_fog), 0.0, 1.0);
    reflect_clip(v_world_z);
    out_colour = vec4(lit + fog_amount * (g.fog_color.rgb - lit), v_underwater);
}
#endif
