// The class library's component base: a named object that destroys, with
// itself, every component it owns.
#pragma once

#include <vector>

#include "SysUtils.h"

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int i) const { return FComponents.at(static_cast<size_t>(i)); }

  String Name;

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};
