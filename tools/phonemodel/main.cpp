// Builds the lit phone's model, "models/device-iphone.glb", from code.
// Units are metres, y up, the origin at the bottom centre, the display
// facing −z. The front outline has the catalog frame's aspect and the
// display sits exactly at the catalog's screen rectangle, so the 3D phone
// lines up with the flat mockup. Material names carry the studio's roles;
// two parts are deliberately wrong and must be cleaned by the studio: a
// dark triangle below the bottom edge (in a "black2" mesh) and three
// magenta "hidden" panels. Deterministic: the same code writes the same
// bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Files.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/support/JsonWriter.hpp"
#include "core/theme/DeviceCatalog.hpp"

namespace {

using namespace klipo;
constexpr double pi = std::numbers::pi;

// Geometry is worked out in doubles and narrowed to float when the GLB data is written.
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged, which avoids a division by zero and NaN normals in the file.
V3 normalized(V3 a) {
    double l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}

// ---- phone dimensions (metres)

const BundledDevice& catalogRow() { return DeviceCatalog::iPhone16Pro(); }
constexpr double kHeight = 0.1496;
// Taken from the catalog so that the outline keeps the flat frame's proportions. An aspect of
// 0.4982 would give 0.1496 × 0.4982 = 0.0745 m.
const double kWidth = kHeight * catalogRow().frameAspect;
// The glass planes lie at z = ±kHalfDepth. The frame adds kLipProud on either face, so it is 2 ×
// (4.125 + 0.12) = 8.49 mm thick in all.
constexpr double kHalfDepth = 0.004125;
constexpr double kEdgeRadius = 0.0012;  // rounding of the frame's front and back edges
constexpr double kLipInset = kEdgeRadius + 0.0004;
constexpr double kLipProud = 0.00012;  // the frame stands this far proud of the glass
constexpr double kPlateauRise = 0.0011;
constexpr double kRingRise = 0.0014;

// In model space: metres, y up from the bottom edge, x centred on the phone.
struct ScreenRect {
    double minX, maxX, minY, maxY, radius;
};
ScreenRect screenRect() {
    const auto& s = catalogRow().screen;
    // Catalog y counts from the top of the frame.
    double w = s.width * kWidth, h = s.height * kHeight;
    // Catalog x = 0 lands on the −x edge of the outline and catalog y = 0 on its top edge, at
    // kHeight.
    double left = -kWidth / 2 + s.x * kWidth;
    double top = kHeight - s.y * kHeight;
    return {left, left + w, top - h, top, catalogRow().screenCornerRadiusFraction * std::min(w, h)};
}
double outerCornerRadius() {
    ScreenRect s = screenRect();
    return s.radius + (s.minX + kWidth / 2);  // concentric with the display's corners
}

// ---- mesh building

struct Mesh {
    // Positions and normals run in parallel, one pair per vertex, and indices hold three entries
    // per triangle.
    std::vector<V3> positions, normals;
    // Filled by hand for the display alone. Where used, it must have one entry per position, in
    // the same order.
    std::vector<std::pair<double, double>> uvs;
    std::vector<uint32_t> indices;

    // Indices are handed out in sequence, and the shape builders count on that: they note the
    // first index and add offsets to it. Vertices are not shared between surfaces, so a sharp edge
    // gets a separate vertex, with its own normal, for either side.
    uint32_t vertex(V3 p, V3 n) {
        positions.push_back(p);
        normals.push_back(normalized(n));
        return static_cast<uint32_t>(positions.size() - 1);
    }
    // Counter-clockwise seen from where the normals point, so back faces
    // can be culled.
    void triangle(uint32_t a, uint32_t b, uint32_t c) {
        // The cross product gives the side the winding faces. If that opposes the sum of the
        // vertex normals, two corners are swapped, so callers may pass corners in either direction
        // but must get the normals right. A triangle without area gives a zero product and stays
        // as it is.
        V3 face = cross(positions[b] - positions[a], positions[c] - positions[a]);
        V3 n = normals[a] + normals[b] + normals[c];
        if (dot(face, n) < 0) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    }
    // The corners must follow the perimeter, in either direction; the quad is split along a–c. A
    // crossed order would make the two halves overlap.
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
};

// The normal has unit length, so moving a point by d along it shifts the outline by exactly d.
struct OutlinePoint {
    double x, y;    // position
    double nx, ny;  // outward normal
};

// A rounded rectangle, counter-clockwise, `segments` steps per corner.
std::vector<OutlinePoint> roundedRect(double minX, double minY, double maxX, double maxY, double r, int segments) {
    // With r at half a side, as in the island's pill shape, the ends of two neighbouring corners
    // coincide. That yields triangles without area, which do no harm to the shape.
    r = std::min({r, (maxX - minX) / 2, (maxY - minY) / 2});
    struct Corner {
        double cx, cy, start;
    };
    // Starts at the bottom right corner and goes round by quarter turns. A corner gives segments +
    // 1 points, both ends included, so 16 segments make 4 × 17 = 68 points. The straight sides are
    // the steps from one corner's last point to the next one's first.
    const Corner corners[] = {{maxX - r, minY + r, -pi / 2},
                              {maxX - r, maxY - r, 0},
                              {minX + r, maxY - r, pi / 2},
                              {minX + r, minY + r, pi}};
    std::vector<OutlinePoint> out;
    for (const Corner& c : corners) {
        for (int i = 0; i <= segments; ++i) {
            double a = c.start + (pi / 2) * i / segments;
            out.push_back({c.cx + r * std::cos(a), c.cy + r * std::sin(a), std::cos(a), std::sin(a)});
        }
    }
    // The first point is not repeated at the end; users close the loop with a modulo.
    return out;
}

std::vector<OutlinePoint> circle(double cx, double cy, double r, int steps) {
    std::vector<OutlinePoint> out;
    for (int i = 0; i < steps; ++i) {
        double a = 2 * pi * i / steps;
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a), std::cos(a), std::sin(a)});
    }
    return out;
}

// Arcs shrink about their own centres while the point count and the normals stay the same, so an
// outline and its inset can be paired point by point. d must stay below the corner radius, or the
// arc turns inside out.
std::vector<OutlinePoint> inset(const std::vector<OutlinePoint>& outline, double d) {
    std::vector<OutlinePoint> out = outline;
    for (auto& p : out) {
        p.x -= p.nx * d;
        p.y -= p.ny * d;
    }
    return out;
}

// A flat polygon at depth z, facing `facing` (±1 along z), as a fan.
void flatFace(Mesh& m, const std::vector<OutlinePoint>& outline, double z, double facing) {
    // The fan's hub is the mean of the points. This suits convex outlines, where the hub can reach
    // each edge without crossing another.
    double cx = 0, cy = 0;
    for (const auto& p : outline) cx += p.x, cy += p.y;
    cx /= outline.size();
    cy /= outline.size();
    V3 n{0, 0, facing};
    uint32_t centre = m.vertex({cx, cy, z}, n);
    uint32_t first = static_cast<uint32_t>(m.positions.size());
    for (const auto& p : outline) m.vertex({p.x, p.y, z}, n);
    for (size_t i = 0; i < outline.size(); ++i)
        m.triangle(centre, first + static_cast<uint32_t>(i), first + static_cast<uint32_t>((i + 1) % outline.size()));
}

// The flat band between two outlines of the same length.
void flatRing(Mesh& m, const std::vector<OutlinePoint>& outer, const std::vector<OutlinePoint>& inner, double z,
              double facing) {
    // Points are paired by index, so both outlines need the same count and the same starting
    // corner. For rounded rectangles that means equal `segments`, for circles equal `steps`.
    V3 n{0, 0, facing};
    uint32_t o = static_cast<uint32_t>(m.positions.size());
    for (const auto& p : outer) m.vertex({p.x, p.y, z}, n);
    uint32_t in = static_cast<uint32_t>(m.positions.size());
    for (const auto& p : inner) m.vertex({p.x, p.y, z}, n);
    uint32_t k = static_cast<uint32_t>(outer.size());
    for (uint32_t i = 0; i < k; ++i) m.quad(o + i, o + (i + 1) % k, in + (i + 1) % k, in + i);
}

// A wall along an outline from z0 to z1; `outward` false turns it inside out
// (the inner wall of a ring).
void wall(Mesh& m, const std::vector<OutlinePoint>& outline, double z0, double z1, bool outward = true) {
    // Turning the normals is enough to turn the wall: triangle() then picks the matching winding.
    double s = outward ? 1 : -1;
    uint32_t a = static_cast<uint32_t>(m.positions.size());
    for (const auto& p : outline) m.vertex({p.x, p.y, z0}, {p.nx * s, p.ny * s, 0});
    uint32_t b = static_cast<uint32_t>(m.positions.size());
    for (const auto& p : outline) m.vertex({p.x, p.y, z1}, {p.nx * s, p.ny * s, 0});
    uint32_t k = static_cast<uint32_t>(outline.size());
    for (uint32_t i = 0; i < k; ++i) m.quad(a + i, a + (i + 1) % k, b + (i + 1) % k, b + i);
}

// The titanium band: flat sides with rounded front and back edges, and a
// narrow lip on each face that meets the glass.
void frameBand(Mesh& m, const std::vector<OutlinePoint>& outline) {
    // One point of the band's cross-section. `offset` runs along the outline's normal, 0 at the
    // outermost side and negative inwards; nOut and nZ split the normal into an outward and a
    // depth part.
    struct ProfilePoint {
        double offset, z, nOut, nZ;
    };
    std::vector<ProfilePoint> profile;
    const double front = -kHalfDepth - kLipProud, back = kHalfDepth + kLipProud;
    const int arcSteps = 8;
    // The lip is the flat strip from here to the first arc point, which has the same depth and the
    // same normal.
    profile.push_back({-kLipInset, front, 0, -1});
    // The front edge turns from facing −z to facing outwards. At i = 0 the point is 1.2 mm inside
    // the outline at the front depth; at i = 8 it is on the outline, 1.2 mm further back.
    for (int i = 0; i <= arcSteps; ++i) {
        double a = (pi / 2) * i / arcSteps;
        profile.push_back({-kEdgeRadius + kEdgeRadius * std::sin(a), front + kEdgeRadius - kEdgeRadius * std::cos(a),
                           std::sin(a), -std::cos(a)});
    }
    // The back edge mirrors it, starting on the side. The flat side of the phone is the single
    // step between the last front point and the first back point.
    for (int i = 0; i <= arcSteps; ++i) {
        double a = (pi / 2) * i / arcSteps;
        profile.push_back({-kEdgeRadius + kEdgeRadius * std::cos(a), back - kEdgeRadius + kEdgeRadius * std::sin(a),
                           std::cos(a), std::sin(a)});
    }
    profile.push_back({-kLipInset, back, 0, 1});
    // The profile is swept round the outline. With 1 + 9 + 9 + 1 = 20 profile points, outline
    // point i and profile point j meet at base + 20 × i + j.
    uint32_t base = static_cast<uint32_t>(m.positions.size());
    for (const auto& p : outline)
        for (const auto& q : profile)
            m.vertex({p.x + p.nx * q.offset, p.y + p.ny * q.offset, q.z}, {p.nx * q.nOut, p.ny * q.nOut, q.nZ});
    uint32_t rows = static_cast<uint32_t>(profile.size()), k = static_cast<uint32_t>(outline.size());
    for (uint32_t i = 0; i < k; ++i) {
        uint32_t a = base + i * rows, b = base + ((i + 1) % k) * rows;
        // The outline wraps round but the profile does not, so the band has no inner wall; the
        // glass panels cover the opening from the front and back.
        for (uint32_t j = 0; j + 1 < rows; ++j) m.quad(a + j, b + j, b + j + 1, a + j + 1);
    }
}

// An axis-aligned box with flat faces.
void box(Mesh& m, V3 lo, V3 hi) {
    // Each face gets four vertices of its own, 24 in all, so that its normals stay flat. lo must
    // be below hi on each axis, or faces land on the wrong sides.
    const V3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const V3& f : n) {
        V3 c[4];
        for (int i = 0; i < 4; ++i) {
            // For i = 0 to 3, (u, v) goes (0,0), (1,0), (1,1), (0,1): round the perimeter, as
            // quad() needs.
            double u = (i == 1 || i == 2) ? 1 : 0, v = (i >= 2) ? 1 : 0;
            V3 p;
            // Exactly one of the three tests holds for a face. It pins that axis to the hi or lo
            // side and lets u and v span the other two.
            if (f.x != 0) p = {f.x > 0 ? hi.x : lo.x, lo.y + u * (hi.y - lo.y), lo.z + v * (hi.z - lo.z)};
            if (f.y != 0) p = {lo.x + u * (hi.x - lo.x), f.y > 0 ? hi.y : lo.y, lo.z + v * (hi.z - lo.z)};
            if (f.z != 0) p = {lo.x + u * (hi.x - lo.x), lo.y + v * (hi.y - lo.y), f.z > 0 ? hi.z : lo.z};
            c[i] = p;
        }
        uint32_t a = m.vertex(c[0], f), b = m.vertex(c[1], f), cc = m.vertex(c[2], f), d = m.vertex(c[3], f);
        m.quad(a, b, cc, d);
    }
}

// A disc at z facing +z whose normals lean outwards like a shallow dome.
void domedDisc(Mesh& m, double cx, double cy, double r, double z, double lean, int steps) {
    // The surface itself stays flat at z; the curve exists in the normals and so in the shading.
    // The tilt grows with the ring: a lean of 0.35 gives 0.35 / 3 = 0.117 on the first ring and
    // the full 0.35 at the rim, about 19 degrees.
    uint32_t centre = m.vertex({cx, cy, z}, {0, 0, 1});
    uint32_t first = static_cast<uint32_t>(m.positions.size());
    for (int ring = 1; ring <= 3; ++ring) {
        double rr = r * ring / 3;
        for (int i = 0; i < steps; ++i) {
            double a = 2 * pi * i / steps;
            V3 p{cx + rr * std::cos(a), cy + rr * std::sin(a), z};
            m.vertex(p, {std::cos(a) * lean * ring / 3, std::sin(a) * lean * ring / 3, 1});
        }
    }
    uint32_t s = static_cast<uint32_t>(steps);
    // A fan joins the centre to the first ring, then two bands of quads join the three rings.
    for (uint32_t i = 0; i < s; ++i) m.triangle(centre, first + i, first + (i + 1) % s);
    for (uint32_t ring = 0; ring < 2; ++ring) {
        uint32_t a = first + ring * s, b = first + (ring + 1) * s;
        for (uint32_t i = 0; i < s; ++i) m.quad(a + i, a + (i + 1) % s, b + (i + 1) % s, b + i);
    }
}

// ---- glTF document

struct MaterialDef {
    std::string name;
    double r, g, b;  // linear
    double metallic, roughness;
};

struct Primitive {
    Mesh mesh;
    int material = 0;
    bool withUVs = false;
};

struct Part {
    std::string name;
    std::vector<Primitive> primitives;
};

// The structs from here on mirror glTF 2.0 objects, and the write() overloads use the standard's
// property names, which readers look up as spelled. min and max stay empty, and so unwritten,
// except for positions, where glTF requires them.
struct GltfAccessor {
    int bufferView = 0;
    int componentType = 0;
    int64_t count = 0;
    std::string type;
    std::vector<double> min, max;
};
void write(JsonWriter& w, const GltfAccessor& a) {
    w.field("bufferView", a.bufferView);
    w.field("componentType", a.componentType);
    w.field("count", a.count);
    w.field("type", a.type);
    w.fieldUnlessEmpty("min", a.min);
    w.fieldUnlessEmpty("max", a.max);
}

struct GltfBufferView {
    int64_t byteOffset = 0, byteLength = 0;
    int target = 0;
};
void write(JsonWriter& w, const GltfBufferView& v) {
    // The GLB has a single buffer, its binary chunk.
    w.field("buffer", 0);
    w.field("byteOffset", v.byteOffset);
    w.field("byteLength", v.byteLength);
    w.field("target", v.target);
}

// Maps a glTF attribute name to the index of its accessor.
struct GltfPrimitive {
    std::map<std::string, int> attributes;
    int indices = 0;
    int material = 0;
};
void write(JsonWriter& w, const GltfPrimitive& p) {
    w.field("attributes", p.attributes);
    w.field("indices", p.indices);
    w.field("material", p.material);
    // Mode 4 is a plain triangle list, matching the index triples in Mesh.
    w.field("mode", 4);
}

struct GltfMesh {
    std::string name;
    std::vector<GltfPrimitive> primitives;
};
void write(JsonWriter& w, const GltfMesh& m) {
    w.field("name", m.name);
    w.field("primitives", m.primitives);
}

// The root node has children and no mesh; part nodes have a mesh and no children.
struct GltfNode {
    std::string name;
    std::optional<int> mesh;
    std::vector<int> children;
};
void write(JsonWriter& w, const GltfNode& n) {
    w.field("name", n.name);
    w.field("mesh", n.mesh);
    w.fieldUnlessEmpty("children", n.children);
}

struct GltfPbr {
    std::vector<double> baseColorFactor;
    double metallicFactor = 0, roughnessFactor = 0;
};
void write(JsonWriter& w, const GltfPbr& p) {
    w.field("baseColorFactor", p.baseColorFactor);
    w.field("metallicFactor", p.metallicFactor);
    w.field("roughnessFactor", p.roughnessFactor);
}

struct GltfMaterial {
    std::string name;
    GltfPbr pbr;
};
void write(JsonWriter& w, const GltfMaterial& m) {
    w.field("name", m.name);
    w.field("pbrMetallicRoughness", m.pbr);
}

struct GltfScene {
    std::vector<int> nodes;
};
void write(JsonWriter& w, const GltfScene& s) { w.field("nodes", s.nodes); }

struct GltfAsset {
    std::string generator = "klipo phonemodel";
    std::string version = "2.0";
};
void write(JsonWriter& w, const GltfAsset& a) {
    w.field("generator", a.generator);
    w.field("version", a.version);
}

struct GltfBuffer {
    int64_t byteLength = 0;
};
void write(JsonWriter& w, const GltfBuffer& b) { w.field("byteLength", b.byteLength); }

// Objects refer to each other by position in these vectors, so they are appended to and not
// reordered. The root node put in front by finish() is the exception and needs the child indices
// moved along.
struct GltfDocument {
    GltfAsset asset;
    int scene = 0;
    std::vector<GltfScene> scenes;
    std::vector<GltfNode> nodes;
    std::vector<GltfMesh> meshes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfAccessor> accessors;
    std::vector<GltfBufferView> bufferViews;
    std::vector<GltfBuffer> buffers;
};
void write(JsonWriter& w, const GltfDocument& d) {
    w.field("asset", d.asset);
    w.field("scene", d.scene);
    w.field("scenes", d.scenes);
    w.field("nodes", d.nodes);
    w.field("meshes", d.meshes);
    w.field("materials", d.materials);
    w.field("accessors", d.accessors);
    w.field("bufferViews", d.bufferViews);
    w.field("buffers", d.buffers);
}

// Collects vertex and index bytes in bin_ while doc_ describes them. Add a material before the
// parts that use its index, and call finish() once at the end: a second call would insert another
// root.
class GlbBuilder {
public:
    int addMaterial(const MaterialDef& m) {
        doc_.materials.push_back({m.name, {{m.r, m.g, m.b, 1.0}, m.metallic, m.roughness}});
        return static_cast<int>(doc_.materials.size() - 1);
    }

    void addPart(const Part& part) {
        GltfMesh mesh{part.name, {}};
        for (const Primitive& p : part.primitives) {
            GltfPrimitive prim;
            prim.attributes["POSITION"] = vec3Accessor(p.mesh.positions, true);
            prim.attributes["NORMAL"] = vec3Accessor(p.mesh.normals, false);
            if (p.withUVs) prim.attributes["TEXCOORD_0"] = uvAccessor(p.mesh.uvs);
            prim.indices = indexAccessor(p.mesh.indices);
            prim.material = p.material;
            mesh.primitives.push_back(prim);
        }
        doc_.meshes.push_back(mesh);
        int meshIndex = static_cast<int>(doc_.meshes.size() - 1);
        doc_.nodes.push_back({part.name, meshIndex, {}});
        // The index holds for a node list without the root; finish() corrects it.
        children_.push_back(static_cast<int>(doc_.nodes.size() - 1));
    }

    std::string finish() {
        // Putting the root first moves each part node up by one, so the first part goes from 0 to
        // 1. Mesh indices are unaffected.
        doc_.nodes.insert(doc_.nodes.begin(), GltfNode{"iPhone", std::nullopt, {}});
        for (auto& child : children_) ++child;
        doc_.nodes[0].children = children_;
        doc_.scenes = {{{0}}};
        // The size is taken before the final padding. glTF allows the binary chunk to be up to
        // three bytes longer than the buffer it holds.
        doc_.buffers = {{static_cast<int64_t>(bin_.size())}};
        // Encoded once the document is complete. GLB chunks must be multiples of four bytes long:
        // the JSON is filled up with spaces, which a parser skips, and the binary data with zeros.
        std::string json = encodedJSON(doc_);
        while (json.size() % 4) json.push_back(' ');
        while (bin_.size() % 4) bin_.push_back(0);
        std::string out;
        // Writes the low byte first whatever the machine, as GLB's header fields are
        // little-endian.
        auto u32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        out += "glTF";
        u32(2);
        // The total covers the 12-byte header and an 8-byte header per chunk. With 1000 bytes of
        // JSON and 2000 of data it is 12 + 8 + 1000 + 8 + 2000 = 3028.
        u32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin_.size()));
        u32(static_cast<uint32_t>(json.size()));
        out += "JSON";
        out += json;
        u32(static_cast<uint32_t>(bin_.size()));
        // The length is given because the chunk type ends in a zero byte, at which a plain string
        // append would stop.
        out.append("BIN\0", 4);
        out.append(reinterpret_cast<const char*>(bin_.data()), bin_.size());
        return out;
    }

private:
    GltfDocument doc_;
    std::vector<unsigned char> bin_;
    std::vector<int> children_;

    int view(const void* data, size_t bytes, int target) {
        while (bin_.size() % 4) bin_.push_back(0);
        // The offset is read after padding and before the bytes go in, so it is the aligned start
        // of this block.
        GltfBufferView v{static_cast<int64_t>(bin_.size()), static_cast<int64_t>(bytes), target};
        const auto* p = static_cast<const unsigned char*>(data);
        bin_.insert(bin_.end(), p, p + bytes);
        doc_.bufferViews.push_back(v);
        return static_cast<int>(doc_.bufferViews.size() - 1);
    }

    int accessor(GltfAccessor a) {
        doc_.accessors.push_back(std::move(a));
        return static_cast<int>(doc_.accessors.size() - 1);
    }

    int vec3Accessor(const std::vector<V3>& values, bool bounds) {
        std::vector<float> f;
        for (const V3& v : values) f.insert(f.end(), {float(v.x), float(v.y), float(v.z)});
        // 5126 is glTF's code for 32-bit floats and 34962 marks vertex data; the index accessor
        // uses 5125, unsigned 32-bit, and 34963.
        GltfAccessor a{view(f.data(), f.size() * 4, 34962), 5126, static_cast<int64_t>(values.size()), "VEC3", {}, {}};
        if (bounds) {
            // Bounds come from the narrowed floats, not the doubles, so they match the stored
            // values exactly. The mesh must have at least one vertex, as the first one seeds both
            // ends.
            a.min = {f[0], f[1], f[2]};
            a.max = a.min;
            for (size_t i = 0; i < f.size(); ++i) {
                a.min[i % 3] = std::min(a.min[i % 3], double(f[i]));
                a.max[i % 3] = std::max(a.max[i % 3], double(f[i]));
            }
        }
        return accessor(a);
    }

    int uvAccessor(const std::vector<std::pair<double, double>>& values) {
        std::vector<float> f;
        for (const auto& [u, v] : values) f.insert(f.end(), {float(u), float(v)});
        return accessor({view(f.data(), f.size() * 4, 34962), 5126, static_cast<int64_t>(values.size()), "VEC2", {}, {}});
    }

    int indexAccessor(const std::vector<uint32_t>& values) {
        return accessor({view(values.data(), values.size() * 4, 34963), 5125, static_cast<int64_t>(values.size()),
                         "SCALAR", {}, {}});
    }
};

// ---- the phone

std::string buildPhone() {
    GlbBuilder glb;
    auto material = [&](std::string name, double r, double g, double b, double metallic, double roughness) {
        return glb.addMaterial({std::move(name), r, g, b, metallic, roughness});
    };
    // Restyled by the studio: the values here only stand in.
    const int frame = material("Frame_Color", 0.4, 0.4, 0.4, 1, 0.4);
    const int buttons = material("Buttons_Color", 0.4, 0.4, 0.4, 1, 0.4);
    const int back = material("Back_color2", 0.4, 0.4, 0.4, 0, 0.6);
    const int plateau = material("Plateau_color2", 0.4, 0.4, 0.4, 0, 0.6);
    const int ring = material("Ring_color3", 0.4, 0.4, 0.4, 1, 0.3);
    const int logo = material("Logo", 0.3, 0.3, 0.3, 0, 0.5);
    const int lens = material("Optic_lens", 0.01, 0.01, 0.02, 0, 0.05);
    // Kept as they are.
    const int screen = material("Display_Screen", 0, 0, 0, 0, 0.2);
    const int bezel = material("Bezel_black2", 0.003, 0.003, 0.0035, 0, 0.12);
    const int shroud = material("Shroud_black2", 0.02, 0.02, 0.022, 0.2, 0.35);
    const int island = material("Island_2112", 0.002, 0.002, 0.002, 0, 0.12);  // the same glass as the bezel
    const int barrel = material("Barrel_black1", 0.008, 0.008, 0.01, 0, 0.35);
    const int sensor = material("Sensor_black1", 0.004, 0.004, 0.004, 0, 0.15);
    const int flash = material("Flash_21", 0.62, 0.58, 0.42, 0, 0.35);
    const int port = material("Port", 0.015, 0.015, 0.015, 0, 0.6);
    const int antenna = material("Antenna", 0.16, 0.16, 0.16, 0, 0.5);
    // Disabled by the studio; magenta so that a slip shows at once.
    const int cover = material("Cover_Glass", 0.9, 0.9, 0.9, 0, 0.05);
    const int hidden1 = material("Inner_1111", 1, 0, 1, 0, 0.5);
    const int hidden2 = material("Proxy_g", 1, 0, 1, 0, 0.5);
    const int hidden3 = material("Helper_2222", 1, 0, 1, 0, 0.5);

    // The front glass lies at z = −d and the back panel at z = d; small offsets from these planes
    // decide what covers what.
    const double w = kWidth, h = kHeight, d = kHalfDepth;
    const auto outline = roundedRect(-w / 2, 0, w / 2, h, outerCornerRadius(), 16);
    const ScreenRect s = screenRect();

    auto single = [](std::string name, Mesh mesh, int mat, bool uvs = false) {
        Part p{std::move(name), {}};
        p.primitives.push_back({std::move(mesh), mat, uvs});
        return p;
    };

    {  // titanium band
        Mesh m;
        frameBand(m, outline);
        glb.addPart(single("Frame", std::move(m), frame));
    }
    {  // side buttons: action and volume on the +x side (left seen from the front), side button and camera control on −x
        Mesh m;
        // Buttons stand 0.5 mm out of the band and reach 0.2 mm into it, so no gap shows at the
        // joint.
        const double out = 0.0005, zr = 0.0011;
        auto button = [&](double side, double y0, double y1) {
            // Both branches give x0 < x1, the order box() needs.
            double x0 = side > 0 ? w / 2 - 0.0002 : -w / 2 - out, x1 = side > 0 ? w / 2 + out : -w / 2 + 0.0002;
            box(m, {x0, y0, -zr}, {x1, y1, zr});
        };
        button(1, h - 0.034, h - 0.027);
        button(1, h - 0.047, h - 0.038);
        button(1, h - 0.059, h - 0.050);
        button(-1, h - 0.056, h - 0.037);
        button(-1, 0.038, 0.056);
        glb.addPart(single("Buttons", std::move(m), buttons));
    }
    {  // back panel
        Mesh m;
        // The panel lies at d and the lip at d + 0.12 mm, so the back sits slightly below the
        // frame.
        flatFace(m, inset(outline, kLipInset), d, 1);
        glb.addPart(single("Back", std::move(m), back));
    }
    {  // bezel ring, and the stray triangle below the bottom edge the studio cuts away
        Mesh m;
        // Uses 16 segments like the outer outline, so that flatRing can pair the points.
        auto inner = roundedRect(s.minX, s.minY, s.maxX, s.maxY, s.radius, 16);
        flatRing(m, inset(outline, kLipInset), inner, -d, -1);
        uint32_t a = m.vertex({-0.008, -0.0012, -d - 0.0001}, {0, 0, -1});
        uint32_t b = m.vertex({0.008, -0.0012, -d - 0.0001}, {0, 0, -1});
        uint32_t c = m.vertex({0, 0.0045, -d - 0.0001}, {0, 0, -1});
        m.triangle(a, b, c);
        glb.addPart(single("Bezel", std::move(m), bezel));
    }
    {  // display: slightly larger than its visible rectangle, mapped over it;
       // seen from the front the model's +x is on the left, so u runs towards −x
        Mesh m;
        // The display reaches 0.3 mm past its visible edge and lies 0.04 mm behind the bezel,
        // which covers the surplus and hides the seam.
        const double grow = 0.0003;
        auto shape = roundedRect(s.minX - grow, s.minY - grow, s.maxX + grow, s.maxY + grow, s.radius + grow, 16);
        flatFace(m, shape, -d + 0.00004, -1);
        // u is 0 at maxX and 1 at minX, v is 0 at the top. The hidden surplus falls slightly
        // outside 0 to 1, so the picture fits the visible rectangle exactly.
        for (const V3& p : m.positions)
            m.uvs.push_back({(s.maxX - p.x) / (s.maxX - s.minX), (s.maxY - p.y) / (s.maxY - s.minY)});
        glb.addPart(single("Display", std::move(m), screen, true));
    }
    {  // cover glass (never shown)
        Mesh m;
        flatFace(m, inset(outline, kLipInset), -d - 0.00008, -1);
        glb.addPart(single("CoverGlass", std::move(m), cover));
    }
    {  // the island over the top of the display
        Mesh m;
        // Starts 1.1 mm below the display's top edge. Half the height as radius makes it a pill.
        const double iw = 0.0125, ih = 0.0037, top = s.maxY - 0.0011;
        flatFace(m, roundedRect(-iw / 2, top - ih, iw / 2, top, ih / 2, 12), -d - 0.00002, -1);
        glb.addPart(single("Island", std::move(m), island));
    }

    // Rear camera: a raised plateau at the top left seen from the back (−x).
    const double side = 0.0365, margin = 0.0042;
    const double px0 = -w / 2 + margin, py1 = h - margin;
    const double pcx = px0 + side / 2, pcy = py1 - side / 2;
    const double top = d + kPlateauRise;
    const auto plateauOutline = roundedRect(px0, py1 - side, px0 + side, py1, 0.0085, 12);
    {
        Part block{"CameraBlock", {}};
        // Top and walls are separate meshes because a primitive carries one material.
        Mesh topFace, walls;
        flatFace(topFace, plateauOutline, top, 1);
        wall(walls, plateauOutline, d, top);
        block.primitives.push_back({std::move(topFace), plateau, false});
        block.primitives.push_back({std::move(walls), shroud, false});
        glb.addPart(block);
    }
    struct LensSpot {
        double x, y;
    };
    // The two lenses at −x are 17.6 mm apart, more than the 14.4 mm across a ring, so the rings do
    // not touch.
    const double step = 0.0088;
    const LensSpot lenses[] = {{pcx - step, pcy + step}, {pcx - step, pcy - step}, {pcx + step, pcy}};
    {
        Mesh rings, barrels, optics;
        const double outer = 0.0072, inner = 0.0058, glass = 0.0043, ringTop = top + kRingRise;
        for (const auto& l : lenses) {
            // Equal step counts let flatRing pair these circles.
            auto o = circle(l.x, l.y, outer, 48), i = circle(l.x, l.y, inner, 48), g = circle(l.x, l.y, glass, 48);
            wall(rings, o, top, ringTop);
            flatRing(rings, o, i, ringTop, 1);
            // The inner wall starts at the barrel's depth, 0.6 mm above the plateau, leaving a
            // well 1.4 − 0.6 = 0.8 mm deep. The glass lies 0.1 mm above the well's floor.
            wall(rings, i, top + 0.0006, ringTop, false);
            flatRing(barrels, i, g, top + 0.0006, 1);
            domedDisc(optics, l.x, l.y, glass, top + 0.0007, 0.35, 48);
        }
        glb.addPart(single("LensRings", std::move(rings), ring));
        glb.addPart(single("LensBarrels", std::move(barrels), barrel));
        glb.addPart(single("Lenses", std::move(optics), lens));
    }
    {
        Mesh m;
        // Centred 8.8 + 0.8 = 9.6 mm above the third lens, which is the ring's 7.2 mm plus this
        // disc's 2.4 mm, so the two just meet. The 0.05 mm lift keeps it from sharing a plane with
        // the plateau.
        flatFace(m, circle(pcx + step, pcy + step + 0.0008, 0.0024, 32), top + 0.00005, 1);
        glb.addPart(single("Flash", std::move(m), flash));
    }
    {
        Mesh m;
        flatFace(m, circle(pcx + step, pcy - step - 0.0008, 0.0021, 32), top + 0.00005, 1);
        glb.addPart(single("Sensor", std::move(m), sensor));
    }
    {  // the emblem on the back: a plain ring
        Mesh m;
        flatRing(m, circle(0, h * 0.5, 0.0068, 64), circle(0, h * 0.5, 0.0046, 64), d + 0.00003, 1);
        glb.addPart(single("Logo", std::move(m), logo));
    }
    {  // charging port on the bottom edge
        Mesh m;
        // flatFace() builds faces along z, so this downward fan is made by hand, with the slot's y
        // used as depth. It lies 0.02 mm below the bottom edge to stay in front of the band.
        V3 n{0, -1, 0};
        auto slot = roundedRect(-0.0045, -0.0016, 0.0045, 0.0016, 0.0016, 8);
        uint32_t centre = m.vertex({0, -0.00002, 0}, n);
        uint32_t first = static_cast<uint32_t>(m.positions.size());
        for (const auto& p : slot) m.vertex({p.x, -0.00002, p.y}, n);
        for (size_t i = 0; i < slot.size(); ++i)
            m.triangle(centre, first + static_cast<uint32_t>(i), first + static_cast<uint32_t>((i + 1) % slot.size()));
        glb.addPart(single("Port", std::move(m), port));
    }
    {  // antenna bands across both long sides
        Mesh m;
        for (double sideX : {w / 2 + 0.00002, -w / 2 - 0.00002})
            for (double y : {0.021, h - 0.021}) {
                // The strips reach to z = ±2.9 mm, inside the band's flat side, which ends at
                // 4.245 − 1.2 = 3.045 mm. They stand 0.02 mm off it so the surfaces do not
                // coincide.
                V3 n{sideX > 0 ? 1.0 : -1.0, 0, 0};
                uint32_t a = m.vertex({sideX, y, -0.0029}, n), b = m.vertex({sideX, y + 0.0009, -0.0029}, n);
                uint32_t c = m.vertex({sideX, y + 0.0009, 0.0029}, n), e = m.vertex({sideX, y, 0.0029}, n);
                m.quad(a, b, c, e);
            }
        glb.addPart(single("Antennas", std::move(m), antenna));
    }
    {  // parts that must never show
        // Left visible, these would cover the display, the camera block and the back, since they
        // lie at or just outside those surfaces.
        Mesh front, proxy, helper;
        flatFace(front, inset(outline, kLipInset + 0.001), -d - 0.0001, -1);
        box(proxy, {px0, py1 - side, d}, {px0 + side, py1, top});
        flatFace(helper, inset(outline, kLipInset + 0.002), d + 0.00005, 1);
        glb.addPart(single("InnerPanel", std::move(front), hidden1));
        glb.addPart(single("Proxy", std::move(proxy), hidden2));
        glb.addPart(single("Helper", std::move(helper), hidden3));
    }
    return glb.finish();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: klipo_phonemodel <resources folder>\n");
        return 2;
    }
    try {
        std::filesystem::path folder = std::filesystem::path(argv[1]) / "models";
        std::filesystem::create_directories(folder);
        // The model is built completely in memory before the write begins, so an exception while
        // building leaves an existing file untouched.
        writeFileAtomically(folder / "device-iphone.glb", buildPhone());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "klipo_phonemodel: %s\n", e.what());
        return 1;
    }
    return 0;
}
