// End-to-end runs with -exact 1: any size converts at its own size; -tile and
// -exact choose one solver, the later one in force at a path; -smoothsteps
// plays no part, -liftborder and the companions of an archive act as in the
// default mode; -verbose names the solver; without the option
// every byte stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map_conversion.h"
#include "app/settings.h"
#include "image/depth_transfer.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// The values double as indices into the array of expected images below, multigrid 0, tile 1 and
// exact 2, so reordering them would break the checks that use the bare indices.
enum class Solver { multigrid, tile, exact };

// The image a TGA file decodes to, converted by the pipeline with the solver
// and the -liftborder given.
bool convertedImage(const Bytes& tga, Image& image, Solver choice, int32_t liftborder = 0) {
    // At most one of the two flags is set, and multigrid sets neither, so these reference images
    // don't depend on how the command line settles -tile against -exact.
    Settings values;
    values.tile = choice == Solver::tile;
    values.exact = choice == Solver::exact;
    values.liftborder = liftborder;
    PoissonSolver solver;
    // The conversion runs only on an image that was decoded, and a failure of either step gives
    // false.
    return readTga(image, tga.data(), static_cast<int32_t>(tga.size())).ok() &&
           convertMap(image, values, solver).converted();
}

}  // namespace

TEST(ExactConversion, AnySizeConvertsAtItsOwnSizeWhateverTheSweeps) {
    TempDir dir;
    const Bytes wide = bumpyNormalMap(1000, 600, 1);
    const Bytes prime = bumpyNormalMap(37, 11, 2);
    writeFileBytes(dir.file("wide.tga"), wide);
    writeFileBytes(dir.file("prime.tga"), prime);
    // An option acts on the paths after it: wide.tga comes before -liftborder and is expected with
    // 0, prime.tga with 6. Neither reference image is given the 3 sweeps, so a solver that heeded
    // -smoothsteps could show up as a difference.
    CommandResult result = runDunerise(
        {"-exact", "1", "-smoothsteps", "3", "wide.tga", "-liftborder", "6", "-anysize", "1", "prime.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "wide.tga - wide.tga\nprime.tga - prime.tga\n");
    // An empty error stream also shows that -smoothsteps and -anysize draw no warning beside
    // -exact.
    EXPECT_EQ(result.err, "");
    Image expected;
    ASSERT_TRUE(convertedImage(wide, expected, Solver::exact));
    EXPECT_TRUE(holdsImage(dir.file("wide.tga"), expected));
    // -liftborder works on the exact depth as on any other; -anysize pads nothing.
    ASSERT_TRUE(convertedImage(prime, expected, Solver::exact, 6));
    EXPECT_TRUE(holdsImage(dir.file("prime.tga"), expected));
}

TEST(ExactConversion, TheLaterOfTileAndExactInForceAtAPathChoosesTheSolver) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(64, 32, 3);
    Image expected[3];
    for (const Solver solver : {Solver::multigrid, Solver::tile, Solver::exact}) {
        ASSERT_TRUE(convertedImage(map, expected[static_cast<int>(solver)], solver));
    }
    // If tile and exact gave the same 64 * 32 * 4 bytes, the cases below could not tell which of
    // them had run.
    EXPECT_FALSE(std::memcmp(expected[1].pixels.get(), expected[2].pixels.get(), 64 * 32 * 4) == 0);
    // Turning one option off leaves the other in force: after "-tile 1 -exact 0" the tile solver
    // stays. Turning one on replaces the other for good, so "-tile 1 -exact 1 -exact 0" ends at
    // multigrid and does not go back to tile.
    const struct {
        std::vector<std::string> options;
        Solver solver;
    } cases[] = {
        {{}, Solver::multigrid},
        {{"-exact", "0"}, Solver::multigrid},
        {{"-exact", "1"}, Solver::exact},
        {{"-exact", "2", "-tile", "1"}, Solver::tile},
        {{"-tile", "1", "-exact", "1"}, Solver::exact},
        {{"-tile", "1", "-exact", "0"}, Solver::tile},
        {{"-exact", "1", "-tile", "0"}, Solver::exact},
        {{"-exact", "1", "-exact", "0"}, Solver::multigrid},
        {{"-tile", "1", "-exact", "1", "-exact", "0"}, Solver::multigrid},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        std::string shown;
        for (const std::string& word : args) shown += word + " ";
        // Each run writes its result over m.tga, so the source map has to be put back, or the next
        // case would convert an already converted image.
        writeFileBytes(dir.file("m.tga"), map);
        args.push_back("m.tga");
        const CommandResult result = runDunerise(args, dir.path());
        EXPECT_EQ(result.out, banner + "m.tga - m.tga\n") << shown;
        EXPECT_TRUE(holdsImage(dir.file("m.tga"), expected[static_cast<int>(c.solver)])) << shown;
    }
    // The choice goes by each path's place: a default map, an exact one, a tiled one.
    for (const char* name : {"a.tga", "b.tga", "c.tga"}) writeFileBytes(dir.file(name), map);
    // The -tile 1 that follows b.tga must not reach back to it, so the three results are
    // expected[0], expected[2] and expected[1] in path order.
    const CommandResult result = runDunerise({"a.tga", "-exact", "1", "b.tga", "-tile", "1", "c.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a.tga\nb.tga - b.tga\nc.tga - c.tga\n");
    EXPECT_TRUE(holdsImage(dir.file("a.tga"), expected[0]));
    EXPECT_TRUE(holdsImage(dir.file("b.tga"), expected[2]));
    EXPECT_TRUE(holdsImage(dir.file("c.tga"), expected[1]));
}

TEST(ExactConversion, ArchiveMapsOfAnySizeTheirCompanionsAndTheVerboseNote) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(96, 60, 4);
    Bytes colour;
    // The cast wraps modulo 256, for example i = 37 gives 259 and is stored as 3, so neighbouring
    // bytes differ and a misplaced pixel would show.
    for (int i = 0; i < 96 * 60 * 3; ++i) colour.push_back(static_cast<uint8_t>(i * 7));
    const Bytes diffuse = makeTga(96, 60, 3, colour);
    ASSERT_TRUE(writeZipArchive(dir.file("t.pk4"),
                                {{"w/wall_local.tga", map}, {"w/wall_d.tga", diffuse}, {"w/wall_s.tga", diffuse}}));
    const CommandResult result = runDunerise({"-exact", "1", "-saveflags", "7", "t.pk4"}, dir.path());
    // The companions get no line of their own; only the normal map is listed.
    EXPECT_EQ(result.out, banner + "t.pk4\n0001 w/wall_local.tga - (96,60) - (2) OK\n");
    Image expected, companion;
    ASSERT_TRUE(convertedImage(map, expected, Solver::exact));
    EXPECT_TRUE(holdsImage(dir.file("w/wall_local.tga"), expected));
    ASSERT_TRUE(readTga(companion, diffuse.data(), static_cast<int32_t>(diffuse.size())).ok());
    // The depth comes from the converted map, so this has to follow convertedImage. One result
    // serves both checks because wall_d and wall_s hold the same bytes.
    ASSERT_TRUE(transferDepth(expected, companion));
    EXPECT_TRUE(holdsImage(dir.file("w/wall_d.tga"), companion));
    EXPECT_TRUE(holdsImage(dir.file("w/wall_s.tga"), companion));

    const std::string note = "-exact 1: solved directly as the least-squares surface of its slopes, with free borders";
    const CommandResult noted = runDunerise({"-verbose", "1", "-exact", "1", "t.pk4"}, dir.path());
    // The output is compared whole, so the note must not turn up here; it belongs to the error
    // stream.
    EXPECT_EQ(noted.out, banner + "t.pk4\n0001 w/wall_local.tga - (96,60) - (1) OK\n");
    EXPECT_NE(noted.err.find("w/wall_local.tga: " + note + "\n"), std::string::npos) << noted.err;

    writeFileBytes(dir.file("a.tga"), map);
    writeFileBytes(dir.file("b.tga"), map);
    const CommandResult images = runDunerise({"-verbose", "1", "a.tga", "-exact", "1", "b.tga"}, dir.path());
    // The search leaves out the line end, so the note counts as present for a.tga even if more
    // text followed it. For b.tga the line end is included, so the line must stop there.
    EXPECT_EQ(images.err.find("a.tga: " + note), std::string::npos) << images.err;
    EXPECT_NE(images.err.find("b.tga: " + note + "\n"), std::string::npos) << images.err;
}
