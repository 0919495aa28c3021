#pragma once
// A texture filter choice; the codes are the render system's.
namespace qel {

typedef int FilterOptions;

}  // namespace qel
