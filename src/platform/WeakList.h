#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace quellarion::platform {

// A list of objects the list does not own (managers a backend hands out and
// the caller keeps alive).

// The members still alive, in the order they were added.
template <class T>
std::vector<std::shared_ptr<T>> liveMembers(const std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> live;
    for (const auto& w : list) {
        if (auto m = w.lock()) {
            live.push_back(std::move(m));
        }
    }
    return live;
}

// Adds a member at the end, dropping the ones that are gone first.
template <class T>
void addMember(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& member) {
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    list.push_back(member);
}

}  // namespace quellarion::platform
