#include "Component.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<String> destroyed;

struct Probe : TComponent {
  Probe(TComponent* owner, String name) : TComponent(owner) { Name = std::move(name); }
  ~Probe() override { destroyed.push_back(Name); }
};
}  // namespace

TEST(TComponent, OwnerDestroysWhatItOwnsAndForgetsWhatGoesFirst) {
  destroyed.clear();
  auto* root = new Probe(nullptr, "root");
  auto* a = new Probe(root, "a");
  new Probe(a, "a1");
  auto* b = new Probe(root, "b");
  new Probe(root, "c");
  EXPECT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(a->Owner(), root);

  delete b;  // an owned component freed early leaves its owner's list
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->Components(1)->Name, "c");

  // Each owner's own destructor runs before the base frees what it owns,
  // newest first.
  delete root;
  EXPECT_EQ(destroyed, (std::vector<String>{"b", "root", "c", "a", "a1"}));
}
