#pragma once

#include <QObject>

#include <utility>

namespace klipo {

// Stores `value` into a model's observed field and emits `changed`, only
// when the value differs from the stored one.
template <class Model, class T>
void assignObserved(Model& model, T& field, T value, void (Model::*changed)()) {
    if (field == value) return;
    field = std::move(value);
    emit(model.*changed)();
}

}  // namespace klipo
