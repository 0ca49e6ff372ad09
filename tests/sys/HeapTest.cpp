// The programs' heap is the fast allocator's for every road a block is made
// by: a link order that let the C library's malloc come first would leave
// the allocator linked and unused, and a block made by one and freed by the
// other would corrupt both heaps.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(HeapTest, EveryRoadToTheHeapEndsInTheProgramsAllocator) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' builds keep the sanitizer's own allocator";
#else
  using InHeap = bool (*)(const void*);
  const auto inHeap = reinterpret_cast<InHeap>(::dlsym(RTLD_DEFAULT, "mi_is_in_heap_region"));
  ASSERT_NE(inHeap, nullptr) << "the program is linked without mimalloc";
  void* fromMalloc = std::malloc(48);
  // Made inside the C library, which calls malloc by its public name.
  char* fromLibc = ::strdup("a block the C library makes");
  const auto fromNew = std::make_unique<std::string>(200, 'x');
  void* grown = std::realloc(std::malloc(16), 1 << 20);
  EXPECT_TRUE(inHeap(fromMalloc));
  EXPECT_TRUE(inHeap(fromLibc));
  EXPECT_TRUE(inHeap(fromNew.get()));
  EXPECT_TRUE(inHeap(fromNew->data()));
  EXPECT_TRUE(inHeap(grown));
  std::free(grown);
  std::free(fromLibc);
  std::free(fromMalloc);
#endif
}

}  // namespace
