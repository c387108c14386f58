/*
 * Gives the group an order-independent maximum and Any built on it, plus a lone process whose
 * point-to-point calls fail an assertion.
 */
#include "Parallel/TProcessGroup.h"

#include <cmath>

#include "KQmessage/Assert.h"

namespace kartlo {

double TProcessGroup::MaxOf(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  // +0 and −0 compare equal; taking the one without a sign bit returns +0 in either order.
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

bool TProcessGroup::Any(bool flag) {
  double value = flag ? 1.0 : 0.0;
  Max(&value, 1);
  return value > 0;
}

void TSingleProcess::Send(int, const double*, std::size_t) {
  KARTLO_ASSERT_TEXT(false, "a lone process has no one to send to");
}

void TSingleProcess::Receive(int, double*, std::size_t) {
  KARTLO_ASSERT_TEXT(false, "a lone process has no one to receive from");
}

TSingleProcess& TSingleProcess::Instance() {
  static TSingleProcess instance;
  return instance;
}

}  // namespace kartlo
