#include "StoreValue.h"

namespace tavrix {

StoreValue StoreValue::list(StoreList v)
{
    return StoreValue(Data(std::in_place_index<10>, std::make_shared<const StoreList>(std::move(v))));
}

StoreValue StoreValue::map(StoreMap v)
{
    return StoreValue(Data(std::in_place_index<11>, std::make_shared<const StoreMap>(std::move(v))));
}

const char *StoreValue::typeName(Type type)
{
    switch (type) {
    case Type::Null: return "null";
    case Type::Integer: return "integer";
    case Type::Real: return "real";
    case Type::Bool: return "boolean";
    case Type::Text: return "text";
    case Type::Bytes: return "byte list";
    case Type::IntegerList: return "integer list";
    case Type::RealList: return "real list";
    case Type::BoolList: return "boolean list";
    case Type::TextList: return "text list";
    case Type::List: return "list";
    case Type::Map: return "map";
    case Type::DateTime: return "date-time";
    case Type::Record: return "record";
    }
    return "?";
}

} // namespace tavrix
