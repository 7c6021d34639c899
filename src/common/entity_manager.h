#pragma once
// EntityManager: the collection of one kind of entity with ids, and its JSON
// form {"next_id":N,"entities":{"<id>":record,...}} (entities in ascending id
// order). Used for tracks, blocks, sensors, locomotives, trains, scenery ...
//
//   EntityManager<SensorID, Sensor> sensors;
//   Result<SensorID> id = sensors.add_entity(sensor);   // sets sensor.id too
//   json_write(w, sensors);                             // uses json_write(w, const Sensor&)
//   JsonResult<void> r = json_read(in, sensors);        // uses json_read(in, Sensor&)
//
// Ids are unsigned 32-bit (a plain std::uint32_t or an Id<Tag, std::uint32_t>)
// and never given twice: add_entity takes the first free id at or above the
// counter, so a counter read from a hand-edited file that is not above every
// key never replaces a record. A record whose own "id" differs from its key
// takes the key when read: the key is its identity.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace ferrovanta {

namespace entity_detail {
template <class K>
constexpr std::uint32_t raw(K k) {
    if constexpr (requires { k.value; }) return k.value;
    else return k;
}
template <class K>
constexpr K make(std::uint32_t v) {
    if constexpr (requires(K k) { k.value; }) return K(v);
    else return v;
}
template <class T, class K>
void set_record_id(T& record, K id) {
    if constexpr (requires { record.id = id; }) record.id = id;
}
}  // namespace entity_detail

template <class K, class T>
class EntityManager {
public:
    using key_type = K;
    using mapped_type = T;
    using Map = std::unordered_map<K, T>;

    EntityManager() = default;
    explicit EntityManager(std::uint32_t next_id) : next_id_(next_id) {}

    std::uint32_t next_id() const { return next_id_; }
    void set_next_id(std::uint32_t n) { next_id_ = n; }

    // Files the record under a new id (also set as its own "id" member) and
    // raises the counter past it. Fails, changing nothing, when no id is left.
    Result<K> add_entity(T record) {
        std::uint64_t id = next_id_;
        while (id < kNoId && entities_.count(entity_detail::make<K>(static_cast<std::uint32_t>(id)))) ++id;
        if (id >= kNoId) return Err(std::string("no free id left in the collection"));
        const K key = entity_detail::make<K>(static_cast<std::uint32_t>(id));
        entity_detail::set_record_id(record, key);
        entities_.emplace(key, std::move(record));
        next_id_ = static_cast<std::uint32_t>(id + 1);
        return key;
    }

    // Files a record under a given key; hands back the one it replaces.
    std::optional<T> insert_entity(K key, T record) {
        auto it = entities_.find(key);
        if (it == entities_.end()) {
            entities_.emplace(key, std::move(record));
            return std::nullopt;
        }
        std::optional<T> old(std::move(it->second));
        it->second = std::move(record);
        return old;
    }

    // Takes a record out; the counter is not lowered.
    std::optional<T> remove_entity(K key) {
        auto it = entities_.find(key);
        if (it == entities_.end()) return std::nullopt;
        std::optional<T> old(std::move(it->second));
        entities_.erase(it);
        return old;
    }

    T* get(K key) {
        auto it = entities_.find(key);
        return it == entities_.end() ? nullptr : &it->second;
    }
    const T* get(K key) const {
        auto it = entities_.find(key);
        return it == entities_.end() ? nullptr : &it->second;
    }
    bool contains(K key) const { return entities_.count(key) != 0; }
    std::size_t size() const { return entities_.size(); }
    bool empty() const { return entities_.empty(); }
    void clear() { entities_.clear(); }

    // Iteration in no particular order.
    auto begin() { return entities_.begin(); }
    auto end() { return entities_.end(); }
    auto begin() const { return entities_.begin(); }
    auto end() const { return entities_.end(); }
    const Map& entities() const { return entities_; }
    Map& entities() { return entities_; }

    // (id, record) pairs in ascending id order; the records are not copied.
    std::vector<std::pair<K, const T*>> sorted() const {
        std::vector<std::pair<K, const T*>> out;
        out.reserve(entities_.size());
        for (const auto& [k, v] : entities_) out.emplace_back(k, &v);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return entity_detail::raw(a.first) < entity_detail::raw(b.first);
        });
        return out;
    }
    std::vector<K> sorted_ids() const {
        std::vector<K> out;
        out.reserve(entities_.size());
        for (const auto& [k, v] : entities_) out.push_back(k);
        std::sort(out.begin(), out.end(),
                  [](K a, K b) { return entity_detail::raw(a) < entity_detail::raw(b); });
        return out;
    }

    friend bool operator==(const EntityManager& a, const EntityManager& b) {
        return a.next_id_ == b.next_id_ && a.entities_ == b.entities_;
    }

private:
    // The counter is a u32 and must stay above every key: the last id that
    // can be given is 4294967294.
    static constexpr std::uint64_t kNoId = 0xFFFFFFFFull;

    std::uint32_t next_id_ = 0;
    Map entities_;
};

// `write_entity_manager`: {"next_id":N,"entities":{...}} with the given
// writer of one record.
template <class K, class T, class F>
void write_entity_manager(JsonWriter& w, const EntityManager<K, T>& m, F&& write_record) {
    w.begin_object();
    w.field_u64("next_id", m.next_id());
    w.key("entities");
    w.begin_object();
    for (const auto& [id, record] : m.sorted()) {
        w.id_key(entity_detail::raw(id));
        write_record(w, *record);
    }
    w.end_object();
    w.end_object();
}

template <class K, class T>
void json_write(JsonWriter& w, const EntityManager<K, T>& m) {
    write_entity_manager(w, m, [](JsonWriter& w2, const T& r) { json_write(w2, r); });
}

// The event value: {"entities":{...},"next_id":N}, ids in byte order as the
// compact text would parse back.
template <class K, class T>
JsonValue json_value(const EntityManager<K, T>& m) {
    JsonValue::Object entities;
    entities.reserve(m.size());
    for (const auto& [id, record] : m.sorted()) entities.emplace_back(std::to_string(entity_detail::raw(id)), to_value(*record));
    JsonValue::Object members;
    members.emplace_back("entities", JsonValue::object(std::move(entities)));
    members.emplace_back("next_id", JsonValue(static_cast<std::uint64_t>(m.next_id())));
    return JsonValue::object(std::move(members));
}

template <class K, class T>
bool json_finite(const EntityManager<K, T>& m) {
    for (const auto& [id, record] : m.sorted())
        if (!all_finite(*record)) return false;
    return true;
}

// The members of the collection's JSON form (`read_entity_manager_field`).
inline constexpr JsonField kEntityManagerFields[] = {{"next_id"}, {"entities"}};
inline constexpr JsonRecordSpec kEntityManagerSpec{"struct EntityManager", kEntityManagerFields};

// Reads a collection on either route with the given reader of one record
// (`read_entity_manager_json` on the text route,
// `entity_manager_from_project_value` on the value route).
template <class K, class T, class F>
JsonResult<void> read_entity_manager(JsonIn& in, EntityManager<K, T>& out, F&& read_record) {
    EntityManager<K, T> m;
    auto r = in.read_record(kEntityManagerSpec, [&](JsonIn& f, std::size_t field) -> JsonResult<void> {
        if (field == 0) {
            auto n = f.read_u32();
            if (!n) return Err(std::move(n).error());
            m.set_next_id(*n);
            return {};
        }
        m.clear();
        m.entities().reserve(f.size_hint());
        return f.read_id_map(0xFFFFFFFFull, "u32", [&](JsonIn& e, std::uint64_t key) -> JsonResult<void> {
            T record{};
            FV_JSON_TRY(read_record(e, record));
            const K k = entity_detail::make<K>(static_cast<std::uint32_t>(key));
            entity_detail::set_record_id(record, k);
            m.insert_entity(k, std::move(record));
            return {};
        });
    });
    if (!r) return r;
    out = std::move(m);
    return {};
}

// `read_entity_manager_field`: the member a name denotes, or Skip.
enum class EntityManagerField : std::uint8_t { NextId, Entities, Skip };
inline EntityManagerField read_entity_manager_field(std::string_view name) {
    if (name == "next_id") return EntityManagerField::NextId;
    if (name == "entities") return EntityManagerField::Entities;
    return EntityManagerField::Skip;
}

// The two routes under their own names.
template <class K, class T, class F>
JsonResult<void> read_entity_manager_json(JsonIn& text_in, EntityManager<K, T>& out, F&& read_record) {
    return read_entity_manager(text_in, out, std::forward<F>(read_record));
}
template <class K, class T, class F>
Result<EntityManager<K, T>> entity_manager_from_project_value(const JsonValue& value, F&& read_record) {
    EntityManager<K, T> out;
    auto r = read_json_value(value, [&](JsonIn& in) { return read_entity_manager(in, out, read_record); });
    if (!r) return Err(std::move(r).error());
    return out;
}

template <class K, class T>
JsonResult<void> json_read(JsonIn& in, EntityManager<K, T>& out) {
    return read_entity_manager(in, out, [](JsonIn& e, T& r) { return json_read(e, r); });
}

}  // namespace ferrovanta
