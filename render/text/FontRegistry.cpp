/*
 * Finds font faces through fontconfig and loads them for shaping with HarfBuzz and drawing with
 * cairo. Lookups by name, family or character search a sorted listing that is built on first use
 * and thrown away when a registration adds a font. They give locations, which face() turns into
 * loaded instances, shared through weak references and kept for a while by a short queue. Separate
 * locks guard the listing, the caches, and the making and releasing of FreeType faces.
 */
#include "render/text/FontRegistry.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include "core/support/Files.hpp"
#include "core/support/Text.hpp"
#include "render/text/FontFace.hpp"

namespace klipo {

namespace {

constexpr hb_tag_t kWeightTag = HB_TAG('w', 'g', 'h', 't');
// Faces kept loaded even while no font holds them, so that the fonts every
// frame asks for are not read again and again.
constexpr std::size_t kRecentFaces = 48;

// Looks up the folder of `user`, or of the current user when it is null; then a non-empty HOME
// takes precedence over the password database. The result is copied out of the local buffer that
// pw_dir points into. An empty result means no folder was found, and expandTilde then leaves its
// path alone.
std::string homeFolder(const char* user) {
    if (!user) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    int rc = user ? ::getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found)
                  : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
}

// The pattern owns the characters it hands out, so they are copied. A missing property gives an
// empty string.
std::string stringOf(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

// Every string a pattern holds for `object` (a family may have several).
std::vector<std::string> stringsOf(FcPattern* pattern, const char* object) {
    std::vector<std::string> out;
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i)
        if (value) out.emplace_back(reinterpret_cast<const char*>(value));
    return out;
}

// stat follows symbolic links, so a link to a regular file passes. A path that can't be examined
// counts as unfit.
bool regularFileWithinCap(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uintmax_t>(info.st_size) <= FontRegistry::maxFontFileBytes;
}

}  // namespace

// Holds one reference to each of the two views and gives them back on destruction. The FreeType
// face isn't listed here: it belongs to the drawing view and is closed through releaseDrawing.
struct FontFace::Parts {
    FontFaceRequest request;
    std::string postScriptName;
    std::string familyName;
    Metrics metrics;
    std::optional<FontVariationAxis> weightAxis;
    hb_font_t* shaper = nullptr;
    cairo_font_face_t* drawing = nullptr;

    ~Parts() {
        if (shaper) hb_font_destroy(shaper);
        if (drawing) cairo_font_face_destroy(drawing);
    }
};

FontFace::FontFace(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here, where Parts is complete, since unique_ptr needs the full type to delete it.
FontFace::~FontFace() = default;
const FontFaceRequest& FontFace::request() const { return parts_->request; }
const std::string& FontFace::postScriptName() const { return parts_->postScriptName; }
const std::string& FontFace::familyName() const { return parts_->familyName; }
const FontFace::Metrics& FontFace::metrics() const { return parts_->metrics; }
std::optional<FontVariationAxis> FontFace::weightAxis() const { return parts_->weightAxis; }
hb_font_t* FontFace::shaper() const { return parts_->shaper; }
cairo_font_face_t* FontFace::drawing() const { return parts_->drawing; }

bool FontFace::hasGlyph(char32_t codePoint) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(parts_->shaper, codePoint, &glyph) && glyph != 0;
}

struct FontRegistry::State {
    // Guards the matcher's configuration, the registered paths and the
    // listing made from them.
    mutable std::mutex lock;
    FcConfig* config = nullptr;
    // Paths after tilde expansion, including those whose file was refused.
    std::set<std::string, std::less<>> registered;
    // Every face the matcher knows, registered ones first; rebuilt after a
    // registration adds fonts.
    mutable FcFontSet* listing = nullptr;
    // This vector and the three below run in step: index i is the same face in each of them and in
    // `listing`.
    mutable std::vector<FontCandidate> candidates;
    mutable std::vector<FcCharSet*> charsets;  // owned by `listing`
    // Per candidate, lower-cased: its families and full names, its
    // PostScript name.
    mutable std::vector<std::vector<std::string>> names;
    mutable std::vector<std::string> lowerPostScriptNames;

    // FreeType wants one thread at a time in a library when faces are made
    // or released; a face itself is used by cairo under cairo's own lock.
    mutable std::mutex freetypeLock;
    FT_Library library = nullptr;

    mutable std::mutex facesLock;
    // Weak references, so an entry alone doesn't keep a face loaded; fonts and `recent` do that.
    mutable std::map<FontFaceRequest, std::weak_ptr<const FontFace>> faces;
    mutable std::deque<std::shared_ptr<const FontFace>> recent;
    // Lets several instances of one file, such as plain and emboldened, share its bytes. They go
    // when the last face reading them goes.
    mutable std::map<std::string, std::weak_ptr<const std::string>> files;

    // The charsets point into the listing's patterns, so they have to be cleared along with it. A
    // null listing is what makes ensureListing build a new one.
    void invalidateListing() {
        if (listing) FcFontSetDestroy(listing);
        listing = nullptr;
        candidates.clear();
        charsets.clear();
        names.clear();
        lowerPostScriptNames.clear();
    }

    void ensureListing() const;
    std::shared_ptr<const std::string> fileBytes(const std::string& path) const;
    std::shared_ptr<const FontFace> load(const FontFaceRequest& request) const;
};

// The lookups call this with `lock` held, before they touch the vectors. Without a configuration
// nothing is built, the vectors stay empty and the lookups find nothing.
void FontRegistry::State::ensureListing() const {
    if (listing || !config) return;
    FcPattern* all = FcPatternCreate();
    // The listed patterns carry just the properties named here, so whatever is read from them
    // below has to be in this list.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_CHARSET, nullptr);
    listing = FcFontSetCreate();
    struct Entry {
        FcPattern* pattern;
        bool registered;
        FontCandidate candidate;
    };
    std::vector<Entry> entries;
    // The two sets are listed separately because the set is what tells a registered font from an
    // installed one.
    for (FcSetName set : {FcSetApplication, FcSetSystem}) {
        FcFontSet* source = FcConfigGetFonts(config, set);
        if (!source) continue;
        FcFontSet* found = FcFontSetList(config, &source, 1, all, objects);
        if (!found) continue;
        for (int i = 0; i < found->nfont; ++i) {
            FcPattern* p = found->fonts[i];
            int index = 0;
            FcPatternGetInteger(p, FC_INDEX, 0, &index);
            // Named instances of a variable face are the same face; its
            // weight axis is applied separately.
            if ((index >> 16) != 0) continue;
            FontCandidate c;
            // The low 16 bits number the face within a collection file.
            c.location = {stringOf(p, FC_FILE), index & 0xFFFF};
            c.family = stringOf(p, FC_FAMILY);
            c.postScriptName = stringOf(p, FC_POSTSCRIPT_NAME);
            double weight = FC_WEIGHT_REGULAR;
            if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) != FcResultMatch) weight = FC_WEIGHT_REGULAR;
            // Converts fontconfig's own scale to OS/2 classes, so regular becomes 400 and bold
            // 700. Adding 0.5 before the cast rounds to the nearest integer.
            c.weight = static_cast<int>(FcWeightToOpenTypeDouble(weight) + 0.5);
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(p, FC_SLANT, 0, &slant);
            c.italic = slant != FC_SLANT_ROMAN;
            int width = FC_WIDTH_NORMAL;
            FcPatternGetInteger(p, FC_WIDTH, 0, &width);
            // Expanded widths set this flag too, so such faces also rank behind those of normal
            // width.
            c.condensed = width != FC_WIDTH_NORMAL;
            if (c.location.path.empty()) continue;
            // The entry outlives `found`, so it needs a reference of its own. FcFontSetAdd takes
            // that reference over, and destroying the listing releases it.
            FcPatternReference(p);
            entries.push_back({p, set == FcSetApplication, std::move(c)});
        }
        FcFontSetDestroy(found);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    // Registered fonts first, then by file: the order must not depend on how
    // the matcher happened to scan its folders.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.registered != b.registered) return a.registered;
        return a.candidate.location < b.candidate.location;
    });
    for (Entry& e : entries) {
        FcFontSetAdd(listing, e.pattern);
        // Stays null when the pattern has no character set. It is stored all the same to keep the
        // indices in step, and facesCovering skips it.
        FcCharSet* charset = nullptr;
        FcPatternGetCharSet(e.pattern, FC_CHARSET, 0, &charset);
        charsets.push_back(charset);
        std::vector<std::string> known;
        for (const auto& family : stringsOf(e.pattern, FC_FAMILY)) known.push_back(Text::lowercased(family));
        for (const auto& full : stringsOf(e.pattern, FC_FULLNAME)) known.push_back(Text::lowercased(full));
        names.push_back(std::move(known));
        lowerPostScriptNames.push_back(Text::lowercased(e.candidate.postScriptName));
        candidates.push_back(std::move(e.candidate));
    }
}

// Returns the bytes of a file, shared with other faces still using them, or null when reading
// throws. The read itself runs without the lock, so a slow disk doesn't hold up other threads. Two
// threads may then read the same file; the later copy takes the slot and the earlier one stays
// valid for its holder.
std::shared_ptr<const std::string> FontRegistry::State::fileBytes(const std::string& path) const {
    {
        std::lock_guard guard(facesLock);
        auto it = files.find(path);
        if (it != files.end())
            if (auto bytes = it->second.lock()) return bytes;
    }
    std::shared_ptr<const std::string> bytes;
    try {
        bytes = std::make_shared<const std::string>(readFile(path, maxFontFileBytes));
    } catch (const std::exception&) {
        return nullptr;
    }
    std::lock_guard guard(facesLock);
    files[path] = bytes;
    return bytes;
}

namespace {

// What a cairo face keeps alive of its FreeType face.
struct DrawingHolder {
    FT_Face face = nullptr;
    std::shared_ptr<const std::string> bytes;
    std::mutex* freetypeLock = nullptr;
};

// Called when cairo gives up its last reference to the drawing face. The FreeType face reads from
// the holder's bytes, so it is closed before the holder is deleted.
void releaseDrawing(void* data) {
    auto* holder = static_cast<DrawingHolder*>(data);
    {
        std::lock_guard guard(*holder->freetypeLock);
        FT_Done_Face(holder->face);
    }
    delete holder;
}

// Cairo identifies user data by the address of its key, so the content is irrelevant.
cairo_user_data_key_t drawingKey;

// HarfBuzz calls this with the heap-allocated pointer given to the blob; deleting it drops the
// blob's share of the bytes.
void releaseBytes(void* data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }

}  // namespace

// Builds an instance in stages: bytes, FreeType face, metrics, shaper, weight variation, drawing
// view. Null means that a stage failed. The FreeType face belongs to this function until a
// DrawingHolder takes it, so an exit before that point has to call dropFace.
std::shared_ptr<const FontFace> FontRegistry::State::load(const FontFaceRequest& request) const {
    auto bytes = fileBytes(request.location.path);
    if (!bytes || bytes->empty()) return nullptr;
    auto parts = std::make_unique<FontFace::Parts>();
    parts->request = request;

    FT_Face face = nullptr;
    {
        // FreeType doesn't copy the memory it is given, so the bytes have to outlive the face.
        std::lock_guard guard(freetypeLock);
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes->data()),
                               static_cast<FT_Long>(bytes->size()), request.location.faceIndex, &face) != 0)
            return nullptr;
    }
    auto dropFace = [&] {
        std::lock_guard guard(freetypeLock);
        FT_Done_Face(face);
    };
    // Fonts made of bitmaps alone have no outlines to scale, and an em of 0 would make Font::scale
    // divide by zero.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        dropFace();
        return nullptr;
    }
    if (const char* ps = FT_Get_Postscript_Name(face)) parts->postScriptName = ps;
    if (face->family_name) parts->familyName = face->family_name;
    FontFace::Metrics& m = parts->metrics;
    m.unitsPerEm = face->units_per_EM;
    m.ascender = face->ascender;
    // FreeType gives the descender as a negative number, while Metrics wants it positive. An
    // ascender of 1900, a descender of -500 and a height of 2600 give 500 here and a line gap of
    // 200. A height below their sum gives a gap of 0.
    m.descender = -static_cast<double>(face->descender);
    m.lineGap = std::max(0.0, static_cast<double>(face->height) - (m.ascender + m.descender));
    // FreeType marks an absent OS/2 table with the version 0xFFFF; the class then stays at its
    // default.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
        m.weightClass = os2->usWeightClass;

    // The shaper reads the same bytes.
    hb_blob_t* blob = hb_blob_create(bytes->data(), static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY,
                                     new std::shared_ptr<const std::string>(bytes), releaseBytes);
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(request.location.faceIndex));
    // The HarfBuzz face holds its own reference to the blob, and the font one to the face. The
    // local references can go at once, and destroying the shaper later frees the whole chain.
    hb_blob_destroy(blob);
    hb_ot_var_axis_info_t axis{};
    if (hb_ot_var_find_axis_info(hbFace, kWeightTag, &axis))
        parts->weightAxis = FontVariationAxis{axis.min_value, axis.default_value, axis.max_value};
    parts->shaper = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    // Advances come out in design units, so one shaper serves all sizes and Font::scale converts
    // to pixels.
    hb_font_set_scale(parts->shaper, static_cast<int>(m.unitsPerEm), static_cast<int>(m.unitsPerEm));

    // Both views must get the same weight, or the shaper's advances wouldn't match the drawn
    // outlines. A variation asked of a face without the axis is ignored.
    if (request.weightVariation && parts->weightAxis) {
        hb_variation_t variation{kWeightTag, static_cast<float>(*request.weightVariation)};
        hb_font_set_variations(parts->shaper, &variation, 1);
        FT_MM_Var* mm = nullptr;
        if (FT_Get_MM_Var(face, &mm) == 0) {
            // FreeType takes a value for each axis, so the others are filled with their defaults.
            // Values are 16.16 fixed point: a weight of 650 becomes 650 * 65536 = 42598400.
            std::vector<FT_Fixed> coords(mm->num_axis);
            for (FT_UInt i = 0; i < mm->num_axis; ++i) {
                coords[i] = mm->axis[i].def;
                if (mm->axis[i].tag == kWeightTag)
                    coords[i] = static_cast<FT_Fixed>(*request.weightVariation * 65536.0 + 0.5);
            }
            FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
            FT_Done_MM_Var(library, mm);
        }
    }
    // Threads share the shaper, so it is frozen. This has to follow the scale and the variations,
    // because HarfBuzz ignores changes to an immutable font.
    hb_font_make_immutable(parts->shaper);

    // Drawing never hints: outlines keep the shaper's geometry.
    parts->drawing = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    auto* holder = new DrawingHolder{face, bytes, &freetypeLock};
    // Cairo doesn't own the FreeType face, so the holder travels as user data and is released with
    // the drawing face. If attaching fails, cairo won't call releaseDrawing, so it is called here
    // once the cairo face is gone. The pointer is cleared first because the destructor of Parts
    // would otherwise destroy it again.
    if (cairo_font_face_set_user_data(parts->drawing, &drawingKey, holder, releaseDrawing) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(parts->drawing);
        parts->drawing = nullptr;
        releaseDrawing(holder);
        return nullptr;
    }
    // Affects the drawing alone; the shaper and its advances stay those of the plain face.
    if (request.syntheticBold) cairo_ft_font_face_set_synthesize(parts->drawing, CAIRO_FT_SYNTHESIZE_BOLD);
    return std::make_shared<const FontFace>(std::move(parts));
}

FontRegistry& FontRegistry::shared() {
    // Never destroyed: faces and fonts may outlive static destruction order.
    static FontRegistry* registry = new FontRegistry();
    return *registry;
}

FontRegistry::FontRegistry() : state_(std::make_unique<State>()) {
    FcInit();
    state_->config = FcInitLoadConfigAndFonts();
    // Our own configuration: registered fonts must not vanish in a rescan.
    if (state_->config) FcConfigSetRescanInterval(state_->config, 0);
    FT_Init_FreeType(&state_->library);
}

FontRegistry::~FontRegistry() {
    state_->invalidateListing();
    if (state_->config) FcConfigDestroy(state_->config);
}

// Handles "~", "~/file" and "~user/file"; other paths come back unchanged, as do those whose home
// folder isn't found. Registration and isRegistered both use it, so a path can be asked for in
// either form.
std::string FontRegistry::expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    std::size_t slash = path.find('/');
    // In "~user/a.ttf" the slash is at 5, so the 4 characters from position 1 are the name. In
    // "~/a.ttf" the length is 0, which stands for the current user.
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string home = user.empty() ? homeFolder(nullptr) : homeFolder(std::string(user).c_str());
    if (home.empty()) return std::string(path);
    if (slash == std::string_view::npos) return home;
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + std::string(path.substr(slash));
}

void FontRegistry::registerFontIfNeeded(const std::optional<std::string>& path) {
    if (!path || path->empty()) return;
    std::string expanded = expandTilde(*path);
    std::lock_guard guard(state_->lock);
    // The path is recorded before the file is examined, so a refused one also counts as registered
    // and isn't tried a second time.
    if (!state_->registered.insert(expanded).second) return;
    // A FIFO would block the font scanner forever and a huge file would be
    // parsed in full: only regular files within the cap go on.
    if (!state_->config || !regularFileWithinCap(expanded)) return;
    // The listing is dropped only if fontconfig took the file. The next lookup builds it again
    // with the new faces in front.
    if (FcConfigAppFontAddFile(state_->config, reinterpret_cast<const FcChar8*>(expanded.c_str())))
        state_->invalidateListing();
}

bool FontRegistry::isRegistered(std::string_view path) const {
    std::string expanded = expandTilde(path);
    std::lock_guard guard(state_->lock);
    return state_->registered.count(expanded) > 0;
}

std::size_t FontRegistry::registeredPathCount() const {
    std::lock_guard guard(state_->lock);
    return state_->registered.size();
}

// Reads the name from the file's first face without registering it or consulting the listing. The
// file is read before the FreeType lock is taken, and none is returned when it can't be read,
// can't be parsed or has no name.
std::optional<std::string> FontRegistry::postScriptName(const std::filesystem::path& file) const {
    std::string bytes;
    try {
        bytes = readFile(file, maxFontFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::lock_guard guard(state_->freetypeLock);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(state_->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
        return std::nullopt;
    std::optional<std::string> name;
    // The name's memory belongs to the face, so it is copied before the face is closed.
    if (const char* ps = FT_Get_Postscript_Name(face); ps && *ps) name = ps;
    FT_Done_Face(face);
    return name;
}

std::optional<FontLocation> FontRegistry::findPostScriptName(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    std::lock_guard guard(state_->lock);
    state_->ensureListing();
    // A full pass for the exact spelling comes first, so a face that differs only in case can't
    // win by standing earlier in the listing.
    for (const auto& c : state_->candidates)
        if (c.postScriptName == name) return c.location;
    std::string lower = Text::lowercased(name);
    for (std::size_t i = 0; i < state_->candidates.size(); ++i)
        if (state_->lowerPostScriptNames[i] == lower) return state_->candidates[i].location;
    return std::nullopt;
}

std::vector<FontCandidate> FontRegistry::facesNamed(std::string_view name) const {
    std::vector<FontCandidate> out;
    if (name.empty()) return out;
    std::string lower = Text::lowercased(name);
    std::lock_guard guard(state_->lock);
    state_->ensureListing();
    for (std::size_t i = 0; i < state_->candidates.size(); ++i) {
        const auto& known = state_->names[i];
        // Compares whole names, not parts of them. A face is added once even if the name is both
        // its family and its full name.
        if (std::find(known.begin(), known.end(), lower) != known.end()) out.push_back(state_->candidates[i]);
    }
    return out;
}

// Takes the family name of the face at `location` and collects the faces listed under it, that
// face included. A location that isn't in the listing gives an empty result.
std::vector<FontCandidate> FontRegistry::familyFaces(const FontLocation& location) const {
    std::vector<FontCandidate> out;
    std::lock_guard guard(state_->lock);
    state_->ensureListing();
    std::string family;
    for (const auto& c : state_->candidates)
        if (c.location == location) family = c.family;
    if (family.empty()) return out;
    for (const auto& c : state_->candidates)
        if (c.family == family) out.push_back(c);
    return out;
}

std::vector<FontLocation> FontRegistry::facesCovering(char32_t codePoint) const {
    // Regular upright faces of normal width go ahead of the rest, and both groups keep the
    // listing's order. A caller that takes the first face that loads therefore gets a regular one
    // if it can.
    std::vector<FontLocation> upright, other;
    std::lock_guard guard(state_->lock);
    state_->ensureListing();
    for (std::size_t i = 0; i < state_->candidates.size(); ++i) {
        if (!state_->charsets[i] || !FcCharSetHasChar(state_->charsets[i], codePoint)) continue;
        const auto& c = state_->candidates[i];
        (!c.italic && !c.condensed && c.weight == 400 ? upright : other).push_back(c.location);
    }
    upright.insert(upright.end(), other.begin(), other.end());
    return upright;
}

std::shared_ptr<const FontFace> FontRegistry::face(const FontFaceRequest& request) const {
    {
        std::lock_guard guard(state_->facesLock);
        auto it = state_->faces.find(request);
        if (it != state_->faces.end())
            if (auto face = it->second.lock()) return face;
    }
    // Loading runs without the lock, so two threads may load the same request. The slower one
    // finds the slot taken, returns that face and drops its own. Fonts compare equal by face
    // pointer, so one request must not have two live instances.
    auto loaded = state_->load(request);
    if (!loaded) return nullptr;
    std::lock_guard guard(state_->facesLock);
    auto& slot = state_->faces[request];
    if (auto existing = slot.lock()) return existing;  // another thread was faster
    slot = loaded;
    // Expired entries are swept out once the map holds more than 4 * 48 = 192, which keeps it from
    // growing with each request ever made.
    if (state_->faces.size() > 4 * kRecentFaces)
        std::erase_if(state_->faces, [](const auto& entry) { return entry.second.expired(); });
    state_->recent.push_back(loaded);
    // The oldest load leaves first; a cache hit doesn't move a face back. If this was its last
    // reference, its release takes freetypeLock while facesLock is held, so code holding
    // freetypeLock must not take facesLock.
    if (state_->recent.size() > kRecentFaces) state_->recent.pop_front();
    return loaded;
}

std::shared_ptr<const FontFace> FontRegistry::emptyFace() const {
    static const std::shared_ptr<const FontFace> face = [] {
        auto parts = std::make_unique<FontFace::Parts>();
        // HarfBuzz's empty font is a shared object, so a reference is taken for the destructor of
        // Parts to give back. It has no glyphs, and the drawing view stays null.
        parts->shaper = hb_font_reference(hb_font_get_empty());
        // The em must not be 0, since Font::scale divides by it.
        parts->metrics = {1000, 0, 0, 0, 400};
        return std::make_shared<const FontFace>(std::move(parts));
    }();
    return face;
}

}  // namespace klipo
