/*
 * Grows the array of rings first, then replaces the buffers of each requested ring that is too
 * small.
 */
#include "depth/fast/band_rings.h"

#include <new>
#include <utility>

#include "support/allocation.h"

bool reserveBandRings(BandRings& rings, int32_t count, std::size_t floats) {
    if (rings.count < count) {
        std::unique_ptr<BandRings::Ring[]> grown(new (std::nothrow) BandRings::Ring[static_cast<std::size_t>(count)]);
        if (!grown) return false;
        // Buffers move over with their sizes, so rings already large enough are not allocated
        // again below.
        for (int32_t i = 0; i < rings.count; ++i) grown[i] = std::move(rings.rings[i]);
        rings.rings = std::move(grown);
        rings.count = count;
    }
    for (int32_t i = 0; i < count; ++i) {
        BandRings::Ring& ring = rings.rings[i];
        if (ring.floats >= floats) continue;
        // The old buffers go first, so that old and new never add up.
        ring = BandRings::Ring{};
        ring.u = allocateArray<float>(floats);
        ring.f = allocateArray<float>(floats);
        if (!ring.u || !ring.f) {
            ring = BandRings::Ring{};
            return false;
        }
        // Set only once both buffers exist, so a ring that failed stays at 0 and the next call
        // tries it again.
        ring.floats = floats;
    }
    return true;
}
