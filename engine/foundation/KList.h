// KList: owning doubly linked list {head, tail, count} of nodes {next, prev, value}.
#pragma once

#include <cstdint>
#include <utility>

namespace KEngine {

// Keeps values in separately allocated nodes linked both ways, so adding or removing at a known
// node takes constant time and leaves other nodes where they are. The pushes return the node,
// which serves as the handle for Remove. Head and tail are both null exactly when the list is
// empty, and every change updates them together with the count.
template <typename T>
class KList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T value;
    };

    KList() = default;
    KList(const KList&) = delete;
    KList& operator=(const KList&) = delete;
    ~KList() { Clear(); }

    Node* PushBack(T value)
    {
        Node* node = new Node{nullptr, tail, std::move(value)};
        (tail ? tail->next : head) = node;
        tail = node;
        ++count;
        return node;
    }

    Node* PushFront(T value)
    {
        Node* node = new Node{head, nullptr, std::move(value)};
        (head ? head->prev : tail) = node;
        head = node;
        ++count;
        return node;
    }

    // The node must belong to this list, because a missing neighbour means that this list's own
    // head or tail is redirected.
    void Remove(Node* node)
    {
        (node->prev ? node->prev->next : head) = node->next;
        (node->next ? node->next->prev : tail) = node->prev;
        --count;
        delete node;
    }

    // Finalises every value and deletes every node.
    void Clear()
    {
        for (Node* node = head; node;) {
            // Read before the delete, since the node's link goes with it.
            Node* next = node->next;
            delete node;
            node = next;
        }
        head = tail = nullptr;
        count = 0;
    }

    Node* Head() const { return head; }
    Node* Tail() const { return tail; }
    int32_t Count() const { return count; }
    bool IsEmpty() const { return count == 0; }

    class Iterator {
    public:
        explicit Iterator(Node* node) : node(node) {}
        T& operator*() const { return node->value; }
        // Advancing reads the current node, so a loop must not remove the node it stands on.
        Iterator& operator++() { node = node->next; return *this; }
        bool operator!=(const Iterator& other) const { return node != other.node; }
    private:
        Node* node;
    };
    Iterator begin() const { return Iterator(head); }
    Iterator end() const { return Iterator(nullptr); }

private:
    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;
};

}  // namespace KEngine
