// The skin prelude of the model shader: each skinned instance's palette of
// 52 bone matrices (group 2, one palette per dynamic offset) and the blend of
// a vertex's four influences. Only the skinned entry points see it.
#if defined(HM_VERTEX) && (defined(vs_skinned) || defined(vs_skinned_character))
#define MAX_BONES 52

layout(std140, binding = HM_BINDING(2, 0)) uniform Skin {
    mat4 bones[MAX_BONES];
} skin;

// The weighted sum of the palette matrices a vertex names. An index is kept
// inside the palette here as well as at upload: reading past a uniform array
// is undefined.
mat4 skin_matrix(uvec4 index, vec4 weight) {
    uvec4 i = min(index, uvec4(MAX_BONES - 1));
    return skin.bones[i.x] * weight.x + skin.bones[i.y] * weight.y + skin.bones[i.z] * weight.z +
           skin.bones[i.w] * weight.w;
}

// The 8-bit weights need not sum to exactly 1, so the blended point's w is
// set back to 1: the placement's translation is then applied in full.
vec3 skin_point(mat4 m, vec3 q) {
    return (m * vec4(q, 1.0)).xyz;
}
#endif
