// The frame's globals, placed in front of every shader that draws the world:
// the camera, the sun, the ambient light, the fog, the season, the planar
// reflection's clip and the sun's shadow map (group 0).

layout(std140, binding = HM_BINDING(0, 0)) uniform Globals {
    mat4 view_proj;
    vec4 light_dir;      // xyz: where the sunlight travels
    vec4 light_color;
    vec4 ambient_color;
    vec4 fog_color;      // w: the largest fog amount
    vec4 fog;            // x: -(fog start), y: 1 / (fog end - fog start)
    vec4 user;           // snow, autumn, leaf loss, rain
    vec4 camera_right;
    vec4 camera_forward; // w: time in seconds
    vec4 camera_up;
    vec4 camera_pos;
    vec4 clip;           // x: 1 in the reflection pass; y: the water height
    mat4 shadow;         // world to (u, v, depth) of the sun's shadow map
    vec4 shadow_params;  // x: 1 / map size; y: shadows on; z: the filter detail
} g;

// Sampled through the comparison sampler of binding 2; shadow_texels is the
// same map through the nearest comparison sampler of binding 4.
layout(binding = HM_BINDING(0, 1)) uniform sampler2DShadow shadow_map;
layout(binding = HM_BINDING(0, 3)) uniform sampler2DShadow shadow_texels;

vec3 shadow_coord(vec3 world) {
    return (g.shadow * vec4(world, 1.0)).xyz;
}

float shadow_tap(vec2 uv, float z) {
    return textureLod(shadow_map, vec3(uv, z), 0.0);
}

// The share of sunlight that reaches a point with shadow coordinate t: one
// tap, four taps half a texel apart or nine taps a texel apart, each itself
// a filtered comparison. The filter (HM_SHADOW_FILTER 1, 2 or 3) is fixed
// when the shader is built: a software rasterizer runs every side of a
// branch for every pixel, so a filter picked by a uniform cost all fourteen
// taps. A source built without the line gets the default setting's filter.
#ifndef HM_SHADOW_FILTER
#define HM_SHADOW_FILTER 2
#endif
float sun_shadow(vec3 t) {
    if (g.shadow_params.y < 0.5) {
        return 1.0;
    }
    float z = clamp(t.z, 0.0, 1.0);
    float texel = g.shadow_params.x;
#if HM_SHADOW_FILTER < 2
    return shadow_tap(t.xy, z);
#elif HM_SHADOW_FILTER > 2
    float sum = 0.0;
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            sum += shadow_tap(t.xy + vec2(float(i), float(j)) * texel, z);
        }
    }
    return sum / 9.0;
#else
    // The four filtered taps half a texel apart read the 3 × 3 texels around
    // the point's own, weighted (1 - f) / 2, 1 / 2, f / 2 along each axis by
    // the fraction f of the point's texel coordinate. Those nine comparisons
    // one by one cost a software rasterizer less than the four filtered ones
    // (each four comparisons and their blend).
    vec2 p = t.xy / texel;
    vec2 c = floor(p);
    vec2 f = p - c;
    vec3 wx = vec3(1.0 - f.x, 1.0, f.x) * 0.5;
    vec3 wy = vec3(1.0 - f.y, 1.0, f.y) * 0.5;
    float sum = 0.0;
    for (int j = 0; j < 3; ++j) {
        float row = 0.0;
        for (int i = 0; i < 3; ++i) {
            vec2 at = (c + vec2(float(i) - 0.5, float(j) - 0.5)) * texel;
            row += wx[i] * textureLod(shadow_texels, vec3(at, z), 0.0);
        }
        sum += wy[j] * row;
    }
    return sum;
#endif
}

#ifdef HM_FRAGMENT
// In the reflection pass, drops what lies below the water. Called after the
// fragment's texture samples. A shader built with HM_NO_CLIP never drops.
void reflect_clip(float world_z) {
#ifndef HM_NO_CLIP
    if (g.clip.x > 0.5 && world_z < g.clip.y) {
        discard;
    }
#endif
}
#endif
