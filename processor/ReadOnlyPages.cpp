/*
 * Finds the loaded object that holds touchOwnReadOnlyPages's own code and reads one byte of every
 * page of its loadable segments that are not writable. dl_iterate_phdr hands each loaded object's
 * program headers to visit, together with a Search carrying the address to look for and the page
 * size. visit skips objects whose loadable segments do not contain that address, and touches the
 * first one that does.
 */
#include "processor/ReadOnlyPages.h"

#include <algorithm>
#include <cstdint>
#include <link.h>
#include <unistd.h>

namespace
{
struct Search
{
    std::uintptr_t inside = 0;
    std::uintptr_t pageSize = 4096;
};

bool contains (const dl_phdr_info& object, std::uintptr_t address) noexcept
{
    for (int i = 0; i < object.dlpi_phnum; ++i)
    {
        const auto& segment = object.dlpi_phdr[i];
        const auto start = object.dlpi_addr + segment.p_vaddr;

        if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz)
            return true;
    }

    return false;
}

// A byte of a page may sit in the padding between two constants, which the address sanitizer
// guards; the touch reads no constant's value.
__attribute__ ((no_sanitize ("address"))) void touchReadOnlySegments (const dl_phdr_info& object, std::uintptr_t pageSize) noexcept
{
    for (int i = 0; i < object.dlpi_phnum; ++i)
    {
        const auto& segment = object.dlpi_phdr[i];

        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0)
            continue;

        const auto start = object.dlpi_addr + segment.p_vaddr;
        const auto end = start + segment.p_memsz;

        // The first page is rounded down to a page boundary, but std::max moves its read up to
        // start so that no byte before the segment is read: with start 0x1010 and a page size of
        // 0x1000, the reads fall at 0x1010, then 0x2000, and so on.
        for (auto page = start & ~(pageSize - 1); page < end; page += pageSize)
            (void) *reinterpret_cast<const volatile unsigned char*> (std::max (page, start));
    }
}

int visit (dl_phdr_info* object, size_t, void* data) noexcept
{
    const auto& search = *static_cast<const Search*> (data);

    if (! contains (*object, search.inside))
        return 0;

    touchReadOnlySegments (*object, search.pageSize);
    // Returning 1 ends the walk, so only the object holding this code is touched.
    return 1;
}
} // namespace

void touchOwnReadOnlyPages() noexcept
{
    Search search;
    // The function's own address identifies the object it was loaded from.
    search.inside = reinterpret_cast<std::uintptr_t> (&touchOwnReadOnlyPages);
    search.pageSize = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    dl_iterate_phdr (visit, &search);
}
