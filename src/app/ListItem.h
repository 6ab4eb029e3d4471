// One row of a ListView: a name and two info columns. The media library's row extends it.
#pragma once

#include <memory>
#include <string>

namespace orvo::app {

class ListItem {
public:
    ListItem() = default;
    ListItem(std::string name, std::string info1, std::string info2)
        : name_(std::move(name)), info1_(std::move(info1)), info2_(std::move(info2)) {}
    virtual ~ListItem() = default;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& info1() const { return info1_; }
    void setInfo1(std::string info1) { info1_ = std::move(info1); }
    const std::string& info2() const { return info2_; }
    void setInfo2(std::string info2) { info2_ = std::move(info2); }

private:
    std::string name_;
    std::string info1_;
    std::string info2_;
};

using ListItemPtr = std::shared_ptr<ListItem>;

}  // namespace orvo::app
