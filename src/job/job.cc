#include "job/job.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace {

constexpr std::size_t kStoreBlockBytes = std::size_t{1} << 20;
static_assert(std::is_trivially_destructible_v<FileEntry>, "file entries are freed with the store");
// A catalogue holds millions of them.
static_assert(sizeof(void*) != 8 || sizeof(FileEntry) <= 80, "a file entry has grown");

}  // namespace

void FreeJob(Job* job) {
  Catalogue& catalogue = job->catalogue;
  for (FolderEntry* folder = catalogue.folderHead; folder != nullptr;) {
    FolderEntry* next = folder->next;
    delete folder;
    folder = next;
  }
  // File entries and their names hold nothing of their own: the store goes as a whole.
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
