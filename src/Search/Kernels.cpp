/*
 * Finds which kernel families the running processor can use and maps each family to its kernel
 * table and name. MachineFamilies always starts with the scalar family. On x86-64 it adds AVX2 and
 * then AVX-512 after checking processor features, and on ARM64 it adds NEON. KernelsOf returns the
 * table for a family and fails an assertion for one this build has none for. FamilyName and
 * FamilyNamed both translate through the one name table.
 */
#include "Kernels.h"

#include "KQmessage/Assert.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kartlo::bestnode {

namespace {

struct TFamilyName {
  Family family;
  const char* name;
};
// A single table serves both directions; an unknown family reads as "?" and an unknown name gives
// nullopt.
constexpr TFamilyName kNames[] = {{Family::kScalar, "scalar"},
                                  {Family::kAvx2, "avx2"},
                                  {Family::kAvx512, "avx512"},
                                  {Family::kNeon, "neon"}};

}  // namespace

std::vector<Family> MachineFamilies() {
  std::vector<Family> families{Family::kScalar};
#if defined(__x86_64__)
  // What the kernels are compiled for: AVX2 with FMA, BMI1/2 and F16C; AVX-512 F, VL, DQ
  // and BW. The processor reports these only where the operating system saves the
  // registers.
  __builtin_cpu_init();
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // F16C is read from CPUID leaf 1. If that leaf cannot be queried, __get_cpuid returns 0 and f16c
  // is false.
  const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && f16c;
  if (avx2) families.push_back(Family::kAvx2);
  // AVX-512 is added only when AVX2 qualified, so the list is always in the order scalar, avx2,
  // avx512.
  if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))
    families.push_back(Family::kAvx512);
#elif defined(__aarch64__)
  families.push_back(Family::kNeon);  // every ARM64 processor has it
#endif
  return families;
}

const TKernels& KernelsOf(Family family) {
  switch (family) {
    case Family::kScalar:
      return kScalarKernels;
#if defined(__x86_64__)
    case Family::kAvx2:
      return kAvx2Kernels;
    case Family::kAvx512:
      return kAvx512Kernels;
#endif
#if defined(__aarch64__)
    case Family::kNeon:
      return kNeonKernels;
#endif
    default:
      break;
  }
  // Reached for a family this architecture's build leaves out, such as NEON on x86-64.
  AssertFail("a vector unit this build has kernels for", __FILE__, __LINE__);
}

const char* FamilyName(Family family) {
  for (const TFamilyName& entry : kNames)
    if (entry.family == family) return entry.name;
  return "?";
}

std::optional<Family> FamilyNamed(std::string_view name) {
  for (const TFamilyName& entry : kNames)
    if (name == entry.name) return entry.family;
  return std::nullopt;
}

}  // namespace kartlo::bestnode
