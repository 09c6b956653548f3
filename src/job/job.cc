#include "job/job.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace {

constexpr std::size_t kStoreBlockBytes = std::size_t{1} << 20;
static_assert(std::is_trivially_destructible_v<FileEntry>, "file entries are freed with the store");
// A catalogue holds millions of them.
static_assert(sizeof(void*) != 8 || sizeof(FileEntry) <= 64, "a file entry has grown");
static_assert(sizeof(FileBlock) <= kFileBlockHeader && kFileBlockHeader % alignof(FileEntry) == 0);

}  // namespace

void FreeJob(Job* job) {
  Catalogue& catalogue = job->catalogue;
  for (FolderEntry* folder = catalogue.folderHead; folder != nullptr;) {
    FolderEntry* next = folder->next;
    delete folder;
    folder = next;
  }
  // File entries and their names hold nothing of their own: their blocks go as a whole.
  for (FileBlock* block = catalogue.firstFileBlock; block != nullptr;) {
    FileBlock* next = block->next;
    ::operator delete (block, std::align_val_t{kFileBlockBytes});
    block = next;
  }
  for (StoreBlock* block = catalogue.store; block != nullptr;) {
    StoreBlock* next = block->next;
    delete[] block->bytes;
    delete block;
    block = next;
  }
}

void* StoreBytes(Catalogue* catalogue, std::size_t size, std::size_t alignment) {
  StoreBlock* block = catalogue->store;
  std::size_t at = 0;
  if (block != nullptr) at = (block->used + alignment - 1) / alignment * alignment;
  if (block == nullptr || at + size > block->capacity) {
    // A request too large for a block gets one of its own.
    const std::size_t capacity = std::max(kStoreBlockBytes, size);
    block = new (std::nothrow) StoreBlock;
    if (block == nullptr) return nullptr;
    block->bytes = new (std::nothrow) char[capacity];
    if (block->bytes == nullptr) {
      delete block;
      return nullptr;
    }
    block->capacity = capacity;
    block->next = catalogue->store;
    catalogue->store = block;
    at = 0;  // new[] memory is aligned for any fundamental type
  }
  block->used = at + size;
  return block->bytes + at;
}

FileEntry* NewFileEntry(Catalogue* catalogue) {
  constexpr std::uint32_t kPerBlock =
      static_cast<std::uint32_t>((kFileBlockBytes - kFileBlockHeader) / sizeof(FileEntry));
  FileBlock* block = catalogue->lastFileBlock;
  if (block == nullptr || block->count == kPerBlock) {
    // Aligned to its size, which NextFile relies on. What the allocator sets aside to align it
    // is never written to.
    void* bytes = ::operator new (kFileBlockBytes, std::align_val_t{kFileBlockBytes}, std::nothrow);
    if (bytes == nullptr) return nullptr;
    FileBlock* added = new (bytes) FileBlock;
    if (block == nullptr) {
      catalogue->firstFileBlock = added;
    } else {
      block->next = added;
    }
    catalogue->lastFileBlock = added;
    block = added;
  }
  void* place =
      reinterpret_cast<char*>(block) + kFileBlockHeader + block->count * sizeof(FileEntry);
  ++block->count;
  return new (place) FileEntry;
}
