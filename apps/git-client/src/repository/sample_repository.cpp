/*
 * Assembles a RepoSnapshot from constant tables and literals. sample_snapshot() walks the file
 * table, sends each patch text through the parser and sorts the entry into a list by its area,
 * then adds the commits, measures their graph and fills in branches, tags, stashes and remotes.
 * The parts refer to each other by matching text alone: a commit id recurs as a parent and as the
 * target of branches and tags, and branch names recur in labels and stashes. Changing such a
 * string in one place breaks the link unless the others follow.
 */
#include "repository/sample_repository.hpp"

#include <string>

#include "repository/commit_graph.hpp"
#include "repository/diff_model.hpp"

namespace git_client {

namespace {

// Also becomes the snapshot's user_email, so the commits carrying it have the same address as the
// repository's configured user.
constexpr const char* kMarekEmail = "marek@renderer.dev";
constexpr const char* kJonasEmail = "jonas.ebert@renderer.dev";
constexpr const char* kLeaEmail = "lea.k@renderer.dev";

// The parentheses matter: std::string converts from a string_view only explicitly. These two
// strings are built at program start, top to bottom, so kFeature must stay above kRemoteFeature,
// and sample_snapshot() must not run from another source file's static initializer, which could
// come first.
const std::string kFeature(kSampleFeatureBranch);
const std::string kRemoteFeature = "origin/" + kFeature;

// Shared by commit 7d6e5f4 and the message of tag v0.4.0, which points at it, so the two texts
// cannot drift apart.
constexpr const char* kReleaseSummary = "Release 0.4.0: migrate the renderer to wgpu 0.20";

// ---- Patch texts ----

constexpr const char* kScenePatch =
    "diff --git a/src/render/scene.rs b/src/render/scene.rs\n"
    "index 4f1c2aa..9b0e7d1 100644\n"
    "--- a/src/render/scene.rs\n"
    "+++ b/src/render/scene.rs\n"
    "@@ -12,9 +12,11 @@ impl Scene {\n"
    "     pub fn new(device: &Device) -> Self {\n"
    "         let layers = Vec::with_capacity(8);\n"
    "-        let encoder = SceneEncoder::default();\n"
    "+        let encoder = SceneEncoder::with_capacity(4096);\n"
    "+        let pipeline = Pipeline::builder(device).build();\n"
    "+        let blur = BlurPass::new(device, 9);\n"
    "         Self {\n"
    "             layers,\n"
    "             encoder,\n"
    "             dirty: true,\n"
    "         }\n"
    "     }\n"
    "@@ -48,6 +50,12 @@ impl Scene {\n"
    "     pub fn resize(&mut self, width: u32, height: u32) {\n"
    "         self.size = (width, height);\n"
    "-        self.dirty = true;\n"
    "+        self.encoder.reset();\n"
    "+        self.dirty = true;\n"
    "+    }\n"
    "+\n"
    "+    pub fn present(&mut self, frame: &mut Frame) {\n"
    "         self.layers.retain(|layer| layer.visible);\n"
    "     }\n"
    " }\n";

// An added file: the old side is /dev/null and the hunk starts at -0,0. The adjacent literals join
// into one string, so each piece needs its own \n or two patch lines would run together.
constexpr const char* kPipelinePatch =
    "diff --git a/src/render/pipeline.rs b/src/render/pipeline.rs\n"
    "new file mode 100644\n"
    "index 0000000..a7c31e2\n"
    "--- /dev/null\n"
    "+++ b/src/render/pipeline.rs\n"
    "@@ -0,0 +1,20 @@\n"
    "+use crate::gpu::Device;\n"
    "+\n"
    "+/// A render pipeline and the bind group layouts it was built with.\n"
    "+pub struct Pipeline {\n"
    "+    raw: wgpu::RenderPipeline,\n"
    "+    layouts: Vec<wgpu::BindGroupLayout>,\n"
    "+}\n"
    "+\n"
    "+pub struct PipelineBuilder<'a> {\n"
    "+    device: &'a Device,\n"
    "+    blend: Option<wgpu::BlendState>,\n"
    "+}\n"
    "+\n"
    "+impl Pipeline {\n"
    "+    pub fn builder(device: &Device) -> PipelineBuilder<'_> {\n"
    "+        PipelineBuilder { device, blend: None }\n"
    "+    }\n"
    "+}\n"
    "+\n"
    "+// TODO: cache pipelines per surface format.\n";

// A rename with edits: the header names both paths, and the hunk compares the old content with the
// new.
constexpr const char* kDevicePatch =
    "diff --git a/src/gpu/adapter.rs b/src/gpu/device.rs\n"
    "similarity index 92%\n"
    "rename from src/gpu/adapter.rs\n"
    "rename to src/gpu/device.rs\n"
    "index 3d2e1f0..6b7a8c9 100644\n"
    "--- a/src/gpu/adapter.rs\n"
    "+++ b/src/gpu/device.rs\n"
    "@@ -1,6 +1,6 @@\n"
    "-pub struct Adapter {\n"
    "+pub struct Device {\n"
    "     raw: wgpu::Device,\n"
    "     queue: wgpu::Queue,\n"
    " }\n"
    "-impl Adapter {\n"
    "+impl Device {\n"
    "     pub fn queue(&self) -> &wgpu::Queue { &self.queue }\n";

// The line holding one space is an empty context line. The space is its context marker and has to
// stay, as in every unchanged line of a patch.
constexpr const char* kAppPatch =
    "diff --git a/src/app.rs b/src/app.rs\n"
    "index 81c4d0e..f2a9b37 100644\n"
    "--- a/src/app.rs\n"
    "+++ b/src/app.rs\n"
    "@@ -30,10 +30,11 @@ impl App {\n"
    "     fn redraw(&mut self) {\n"
    "-        let frame = self.surface.current_frame();\n"
    "-        self.scene.draw(&frame);\n"
    "-        frame.present();\n"
    "+        let Some(mut frame) = self.surface.next_frame() else {\n"
    "+            return;\n"
    "+        };\n"
    "+        self.scene.present(&mut frame);\n"
    "+        self.surface.submit(frame);\n"
    "     }\n"
    " \n"
    "     fn resized(&mut self, width: u32, height: u32) {\n"
    "         self.surface.configure(width, height);\n"
    "         self.scene.resize(width, height);\n"
    "     }\n";

// The hunk header counts context lines on both sides: six context lines plus one removed give the
// old length 7, and six plus two added give the new length 8.
constexpr const char* kManifestPatch =
    "diff --git a/Cargo.toml b/Cargo.toml\n"
    "index 0c5e9a1..7d3b2f4 100644\n"
    "--- a/Cargo.toml\n"
    "+++ b/Cargo.toml\n"
    "@@ -8,7 +8,8 @@ edition = \"2021\"\n"
    " [dependencies]\n"
    " bytemuck = \"1.14\"\n"
    "-wgpu = \"0.19\"\n"
    "+wgpu = \"0.20\"\n"
    "+pollster = \"0.3\"\n"
    " winit = \"0.29\"\n"
    " log = \"0.4\"\n"
    " \n"
    " [dev-dependencies]\n";

// A deletion mirrors an addition: /dev/null stands on the new side and the body holds only removed
// lines.
constexpr const char* kBlitPatch =
    "diff --git a/src/legacy/blit.rs b/src/legacy/blit.rs\n"
    "deleted file mode 100644\n"
    "index 5e6f7a8..0000000\n"
    "--- a/src/legacy/blit.rs\n"
    "+++ /dev/null\n"
    "@@ -1,8 +0,0 @@\n"
    "-// Copies one texture onto another with a full-screen triangle.\n"
    "-pub fn blit(encoder: &mut wgpu::CommandEncoder, from: &wgpu::TextureView, to: &wgpu::TextureView) {\n"
    "-    let pass = begin_pass(encoder, to);\n"
    "-    pass.set_bind_group(0, &bind(from), &[]);\n"
    "-    pass.draw(0..3, 0..1);\n"
    "-}\n";

// Untracked content has no earlier version to compare with, so its patch takes the same form as
// that of an added file.
constexpr const char* kRenderingDocPatch =
    "diff --git a/docs/rendering.md b/docs/rendering.md\n"
    "new file mode 100644\n"
    "index 0000000..e4d5c6b\n"
    "--- /dev/null\n"
    "+++ b/docs/rendering.md\n"
    "@@ -0,0 +1,12 @@\n"
    "+# Rendering\n"
    "+\n"
    "+Each frame the scene is encoded once and replayed into the surface.\n"
    "+\n"
    "+## Passes\n"
    "+\n"
    "+1. Geometry: layers are drawn front to back into the colour target.\n"
    "+2. Blur: a separable gaussian blur runs as two compute dispatches.\n"
    "+3. Present: the colour target is copied into the swapchain image.\n"
    "+\n"
    "+Pipelines are built through `Pipeline::builder` and cached per material.\n";

constexpr const char* kBlurShaderPatch =
    "diff --git a/src/render/shaders/blur.wgsl b/src/render/shaders/blur.wgsl\n"
    "new file mode 100644\n"
    "index 0000000..b1a2c3d\n"
    "--- /dev/null\n"
    "+++ b/src/render/shaders/blur.wgsl\n"
    "@@ -0,0 +1,10 @@\n"
    "+@group(0) @binding(0) var input: texture_2d<f32>;\n"
    "+@group(0) @binding(1) var output: texture_storage_2d<rgba8unorm, write>;\n"
    "+@group(0) @binding(2) var<uniform> weights: array<vec4<f32>, 3>;\n"
    "+\n"
    "+@compute @workgroup_size(64, 1, 1)\n"
    "+fn horizontal(@builtin(global_invocation_id) id: vec3<u32>) {\n"
    "+    let colour = textureLoad(input, vec2<i32>(id.xy), 0);\n"
    "+    textureStore(output, vec2<i32>(id.xy), colour * weights[0].x);\n"
    "+}\n";

// One row of the table below. It holds only pointers and plain values, so the strings and the
// parsed diff are created afresh on each sample_snapshot() call.
struct SampleFile {
    const char* path;
    const char* old_path;  // nullptr unless renamed
    // Picks the list the entry lands in and the side of its diff key; status is merely copied into
    // the entry.
    ChangeArea area;
    FileStatus status;
    // Copied into the FileEntry as they stand; they are not counted from the patch text.
    std::uint32_t added;
    std::uint32_t removed;
    const char* patch;
};

// Row order is the order inside each list: three staged, three unstaged and two untracked files. A
// path may appear once as staged and once as not staged, but not twice on the same side, because
// the diffs are keyed by path and side.
const SampleFile kFiles[] = {
    {"src/render/scene.rs", nullptr, ChangeArea::Staged, FileStatus::Modified, 24, 6, kScenePatch},
    {"src/render/pipeline.rs", nullptr, ChangeArea::Staged, FileStatus::Added, 58, 0, kPipelinePatch},
    {"src/gpu/device.rs", "src/gpu/adapter.rs", ChangeArea::Staged, FileStatus::Renamed, 3, 3, kDevicePatch},
    {"src/app.rs", nullptr, ChangeArea::Unstaged, FileStatus::Modified, 11, 4, kAppPatch},
    {"Cargo.toml", nullptr, ChangeArea::Unstaged, FileStatus::Modified, 2, 1, kManifestPatch},
    {"src/legacy/blit.rs", nullptr, ChangeArea::Unstaged, FileStatus::Deleted, 0, 41, kBlitPatch},
    {"docs/rendering.md", nullptr, ChangeArea::Untracked, FileStatus::Untracked, 92, 0, kRenderingDocPatch},
    {"src/render/shaders/blur.wgsl", nullptr, ChangeArea::Untracked, FileStatus::Untracked, 37, 0,
     kBlurShaderPatch},
};

// Takes its arguments by value and moves them into the row, so temporaries are not copied. Fields
// without a parameter (files, lane, boundary) keep their defaults. Summary, body, author and email
// are all strings in a row, so swapping two of them still compiles.
CommitRow commit(std::string id, std::string summary, std::string body, std::string author, std::string email,
                 std::int64_t time, std::vector<std::string> parents,
                 std::vector<RefLabel> refs) {
    CommitRow row;
    row.id = std::move(id);
    row.summary = std::move(summary);
    row.body = std::move(body);
    row.author_name = std::move(author);
    row.author_email = std::move(email);
    row.time = time;
    row.parents = std::move(parents);
    row.refs = std::move(refs);
    return row;
}

// Rows run newest first, with falling times and every commit ahead of its parents; a new row has
// to keep both. The history forks at 7d6e5f4: b2c3d4e continues main, 3a2b1c0 and 9f8e7d6 form the
// feature branch, and a1b2c3d joins them.
std::vector<CommitRow> sample_commits() {
    std::vector<CommitRow> rows;
    // Parent order carries meaning in git: the first parent, b2c3d4e, is the line merged into, and
    // the second, 9f8e7d6, is the tip of the merged branch.
    rows.push_back(commit("a1b2c3d", "Merge branch '" + kFeature + "'",
                          "Brings the new render pipeline onto main.\n"
                          "Scenes now build their pipelines through the builder\n"
                          "and run the compute blur pass before presenting.",
                          "Marek", kMarekEmail, 1719750000, {"b2c3d4e", "9f8e7d6"},
                          {{"HEAD", RefKind::Head}, {"main", RefKind::Branch}}));
    rows.push_back(commit("9f8e7d6", "Add compute blur pass",
                          "A separable gaussian blur in a compute shader:\n"
                          "one horizontal and one vertical dispatch per frame.",
                          "Jonas Ebert", kJonasEmail, 1719739000, {"3a2b1c0"},
                          {{kFeature, RefKind::Branch}}));
    rows.push_back(commit("b2c3d4e", "Cache bind groups per material", "", "Marek", kMarekEmail,
                          1719660000, {"7d6e5f4"}, {}));
    // The remote label sits one commit behind the local branch label on 9f8e7d6, so the newer
    // commit shows as not yet pushed.
    rows.push_back(commit("3a2b1c0", "Sketch the pipeline builder", "", "Jonas Ebert", kJonasEmail,
                          1719655000, {"7d6e5f4"}, {{kRemoteFeature, RefKind::RemoteBranch}}));
    rows.push_back(commit("7d6e5f4", kReleaseSummary, "Moves every render path from the gfx backend onto wgpu 0.20.",
                          "Marek", kMarekEmail, 1719570000, {"5c4b3a2"},
                          {{"origin/main", RefKind::RemoteBranch}, {"v0.4.0", RefKind::Tag}}));
    rows.push_back(commit("5c4b3a2", "Fix scene memory leak on resize",
                          "The encoded scene was not reset between frames\n"
                          "when the surface was reconfigured.",
                          "Lea K.", kLeaEmail, 1719480000, {"2c3d4e5"},
                          {{"fix/scene-leak", RefKind::Branch}}));
    rows.push_back(commit("2c3d4e5", "Hotfix: text shaping advance", "", "Lea K.", kLeaEmail,
                          1719400000, {"8a9b0c1"}, {{"v0.3.2", RefKind::Tag}}));
    // The root commit: its empty parent list ends the history.
    rows.push_back(commit("8a9b0c1", "Initial renderer skeleton", "First commit. Window, surface, clear color.",
                          "Marek", kMarekEmail, 1719000000, {}, {{"v0.3.0", RefKind::Tag}}));
    // Relies on the merge having been pushed first, so a row inserted above it would receive this
    // file instead. The other commits keep an empty file list.
    rows[0].files.push_back(FileEntry{"src/render/pipeline.rs", std::nullopt, 58, 0, ChangeArea::Staged,
                                      FileStatus::Added});
    return rows;
}

// Fills BranchRow by position, leaving its last member, upstream_gone, at false. The two counts
// are neighbours of one type, as are the two flags, so a swapped pair would compile unnoticed.
BranchRow branch(std::string name, std::string target, std::optional<std::string> upstream, std::uint32_t ahead,
                 std::uint32_t behind, bool is_head, bool is_remote) {
    return BranchRow{std::move(name), std::move(target), std::move(upstream), ahead, behind, is_head, is_remote};
}

}  // namespace

RepoSnapshot sample_snapshot() {
    RepoSnapshot s;
    for (const SampleFile& file : kFiles) {
        // old_path starts absent and is set only for a rename.
        FileEntry entry{file.path, std::nullopt, file.added, file.removed, file.area, file.status};
        // The test is required, not just tidy: assigning a null char pointer would construct a
        // std::string from null, which is undefined behaviour.
        if (file.old_path) entry.old_path = file.old_path;
        // The language comes from the new path, so a renamed file is treated by its current
        // extension.
        FileDiff diff = parse_file_patch(file.path, language_of(file.path), file.patch);
        // Has to follow the parse, which supplies the whole FileDiff, and precede the move into
        // the map.
        if (file.old_path) diff.old_path = file.old_path;
        // The flag separates staged from everything else, so unstaged and untracked files share
        // false: scene.rs is stored under true, app.rs and rendering.md under false. emplace keeps
        // the first diff if a key repeats.
        s.diffs.emplace(DiffKey{file.path, file.area == ChangeArea::Staged}, std::move(diff));
        // Exactly one case takes the entry and moves from it, so nothing after the switch may read
        // it.
        switch (file.area) {
            case ChangeArea::Staged: s.staged.push_back(std::move(entry)); break;
            case ChangeArea::Unstaged: s.unstaged.push_back(std::move(entry)); break;
            case ChangeArea::Untracked: s.untracked.push_back(std::move(entry)); break;
        }
    }

    s.commits = sample_commits();
    // The commits must be in place first, since the width is measured from them.
    s.graph_width = layout_graph(s.commits).width;

    s.name = "renderer";
    // The same branch must be the row with is_head set below and share the newest commit with the
    // HEAD label.
    s.head = "main";
    s.path = "/var/workspace/renderer";
    s.user_name = "Marek";
    s.user_email = kMarekEmail;

    // Each target repeats the id of the commit labelled with that branch, and each upstream names
    // one of the remote rows. Ahead and behind are stored as given, not derived from the commits.
    s.branches = {
        branch("main", "a1b2c3d", "origin/main", 2, 0, true, false),
        branch(kFeature, "9f8e7d6", kRemoteFeature, 4, 1, false, false),
        branch("fix/scene-leak", "5c4b3a2", std::nullopt, 1, 0, false, false),
        branch("origin/main", "7d6e5f4", std::nullopt, 0, 0, false, true),
        branch(kRemoteFeature, "3a2b1c0", std::nullopt, 0, 0, false, true),
    };
    // Each tag also appears as a label on its target commit. v0.3.0 has no message, which marks it
    // as a lightweight tag.
    s.tags = {
        TagRow{"v0.4.0", "7d6e5f4", std::string(kReleaseSummary)},
        TagRow{"v0.3.2", "2c3d4e5", std::string("Hotfix: text shaping")},
        TagRow{"v0.3.0", "8a9b0c1", std::nullopt},
    };
    // The branch field repeats the name inside the message. The ids stay empty, so index and
    // message tell the two stashes apart.
    s.stashes = {
        StashRow{"WIP on main: experiment with msaa", "main", 0, {}},
        StashRow{"WIP on " + kFeature + ": bind group cache", kFeature, 1, {}},
    };
    // The name origin is the prefix of both remote-tracking branches above; the second remote has
    // no branches in this snapshot.
    s.remotes = {
        RemoteRow{"origin", "git@git.renderer.dev:marek/renderer.git"},
        RemoteRow{"upstream", "https://codeberg.org/gfx-community/renderer.git"},
    };
    return s;
}

}  // namespace git_client
