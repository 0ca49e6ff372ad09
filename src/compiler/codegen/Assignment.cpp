#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/st/ast/AstNode.h"

// Lends an assignment one of the generator's kept target texts, emptied.
class TargetTextScope {
 public:
  explicit TargetTextScope(StCodeGenerator& g) : gen_(g) {
    if (gen_.targetDepth_ == gen_.targetTexts_.size())
      gen_.targetTexts_.push_back(std::make_unique<StCodeGenerator::TargetText>());
    text_ = gen_.targetTexts_[gen_.targetDepth_++].get();
    text_->code.clear();
  }
  ~TargetTextScope() { --gen_.targetDepth_; }
  TargetTextScope(const TargetTextScope&) = delete;
  TargetTextScope& operator=(const TargetTextScope&) = delete;
  CodeText& Code() { return text_->code; }
  // The code written as a string, which the value's destination borrows.
  const std::string& Text() {
    text_->text.assign(text_->code.data(), text_->code.size());
    return text_->text;
  }

 private:
  StCodeGenerator& gen_;
  StCodeGenerator::TargetText* text_;
};

// A plain store (no block copy, no return value) goes straight into `out` when
// one is given, and the answer is then empty; every other store is answered
// as a result.
GenResult StCodeGenerator::StoreAssignment(const ast::Attribution* node, SemanticErrorList& errors,
                                           const ExpectedType& expected, CodeText* out) {
  TargetTextScope target(*this);
  AppendNodeText(node->target, errors, expected, target.Code(), false);
  const std::string& targetText = target.Text();

  // The stores other than a plain one are rare: written out of line, they
  // keep their string work out of the way of the store of every statement.
  if (hasReturnValue && SameAsciiText(targetText, pouName)) {
    return [&]() __attribute__((cold, noinline)) {
      const std::string store = "\t__return_value";
      const GenResult value =
          GenerateNodeC(node->value, errors, ExpectedType(true, returnTypeCode, SharedText::Borrowed(store)));
      return EmitValueCopy(IsByReferenceType(returnTypeCode), IsStringType(returnTypeCode), store, false, value);
    }();
  }

  const ExpressionType* info = InfoOf(node->target);
  if (!info || !info->type) {
    ReportFault(errors, 38272, node);
    return {};
  }
  const TypeDescriptor& type = *info->type;
  const bool custom = type.isCustom;
  // C cannot assign arrays: they are copied as blocks, arrays of strings too.
  const bool isArray = type.dimensions > 0 || (custom && type.customType.kind == ARRAY);
  const std::int32_t code = custom ? 0 : type.IecType();
  const bool stringCopy = !custom && !isArray && (code == 16 || code == 21);
  const bool memoryCopy = stringCopy || isArray || (custom && type.customType.kind == STRUCT);
  const bool targetIsPointer = info->isInOut;
  const std::int32_t valueType = isArray ? 0 : code;

  if (out && !memoryCopy && !targetIsPointer) {
    // What EmitValueCopy writes for a plain store, with the value appended in place.
    *out += targetText;
    *out += " = ";
    AppendNodeC(node->value, errors, ExpectedType(true, valueType, SharedText::Borrowed(targetText)), *out);
    return {};
  }
  return [&]() __attribute__((cold, noinline)) {
    const std::string pointedTarget = targetIsPointer ? "*(" + targetText + ")" : std::string();
    ExpectedType valueExpected(true, valueType, SharedText::Borrowed(targetIsPointer ? pointedTarget : targetText));
    if (out && !memoryCopy) {
      // The same through the pointer an in-out target is.
      *out += "if (";
      *out += targetText;
      *out += ") { ";
      *out += pointedTarget;
      *out += " = ";
      AppendNodeC(node->value, errors, std::move(valueExpected), *out);
      *out += "; }";
      return GenResult();
    }
    const GenResult value = GenerateNodeC(node->value, errors, std::move(valueExpected));
    const GenResult store = EmitValueCopy(memoryCopy, stringCopy, targetText, targetIsPointer, value);
    if (!targetIsPointer) return store;
    return SuffixedFragment(PrefixedValue("if (" + targetText + ") { ", store), "; }");
  }();
}

GenResult StCodeGenerator::GenerateAssignment(const ast::Attribution* node, SemanticErrorList& errors,
                                              ExpectedType expected) {
  return StoreAssignment(node, errors, std::move(expected), nullptr);
}

void StCodeGenerator::AppendAssignment(const ast::Attribution* node, SemanticErrorList& errors, const ExpectedType& expected,
                                       CodeText& out) {
  GenResult r = StoreAssignment(node, errors, expected, &out);
  // A plain store is already in `out`, and answers nothing to add.
  if (!r.text.empty() || r.isAddress) out += ValueText(std::move(r));
}
