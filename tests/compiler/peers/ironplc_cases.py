#!/usr/bin/env python3
"""Turns IronPLC's end-to-end cases (an ST program and the values its
variables hold after one scan) into the case file CrossPeerCasesTest runs on
the emulated device.

    git --git-dir=<ironplc>/.git archive HEAD compiler/codegen/tests/it | tar -x -C DIR
    ironplc_cases.py DIR/compiler/codegen/tests/it > cases.txt
    ORV_PEER_CASES=cases.txt build/tests/compiler/test_... --gtest_filter='CrossPeerCases*'

Only the cases written with the suite's one-scan macros are taken; a case
the reader cannot map to our project items is listed on stderr with why.
The peer numbers its variables by slot: the top-level globals first, then the
program's variables in their order, each a slot whatever its type.

The file holds one record a line, fields split by tabs, with \\t, \\n and \\\\
escaped:
    C name                               a case
    T D|R|E|A|S name ...                 a data type (see Type below)
    M name type dim init                 a member of the structure before it
    I name value                         an item of the enumeration before it
    P kind name result                   a POU (PROGRAM, FUNCTION, FUNCTION_BLOCK)
    V scope name type dim init constant  a variable of the POU before it, or a
                                         global when no POU came yet
    B body                               the POU's statements
    X name kind expected tolerance       a value read after the cycles before it
                                         (after the first, when no R comes before it)
    W name kind value                    a value written before the next cycle
    R microseconds                       a cycle at that time of the device
"""
import glob
import os
import re
import sys

ELEMENTARY = {
    'BOOL', 'SINT', 'INT', 'DINT', 'LINT', 'USINT', 'UINT', 'UDINT', 'ULINT', 'BYTE', 'WORD', 'DWORD',
    'LWORD', 'REAL', 'LREAL', 'TIME', 'LTIME', 'DATE', 'TOD', 'TIME_OF_DAY', 'DT', 'DATE_AND_TIME',
    'STRING', 'WSTRING', 'CHAR', 'WCHAR', 'LDATE', 'LTOD', 'LDT'
}


class Skip(Exception):
    pass


def esc(s):
    return s.replace('\\', '\\\\').replace('\t', '\\t').replace('\r', '').replace('\n', '\\n')


def strip_comments(src):
    out, i, n = [], 0, len(src)
    while i < n:
        if src.startswith('(*', i):
            j = src.find('*)', i + 2)
            if j < 0:
                raise Skip('unclosed comment')
            out.append(' ')
            i = j + 2
        elif src.startswith('//', i):
            j = src.find('\n', i)
            i = n if j < 0 else j
        elif src[i] in '\'"':
            q = src[i]
            j = i + 1
            while j < n and src[j] != q:
                j += 2 if src[j] == '$' else 1
            out.append(src[i:j + 1])
            i = j + 1
        else:
            out.append(src[i])
            i += 1
    return ''.join(out)


def split_top(text, sep=';'):
    """Splits at `sep` outside brackets, parentheses and quotes."""
    parts, depth, cur, i = [], 0, [], 0
    while i < len(text):
        c = text[i]
        if c in '\'"':
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == '$' else 1
            cur.append(text[i:j + 1])
            i = j + 1
            continue
        if c in '([':
            depth += 1
        elif c in ')]':
            depth -= 1
        if c == sep and depth == 0:
            parts.append(''.join(cur))
            cur = []
        else:
            cur.append(c)
        i += 1
    parts.append(''.join(cur))
    return [p.strip() for p in parts if p.strip()]


def split_init(spec):
    """'TYPE := init' into its two parts, outside brackets."""
    depth = 0
    for i, c in enumerate(spec):
        if c in '([':
            depth += 1
        elif c in ')]':
            depth -= 1
        elif spec.startswith(':=', i) and depth == 0:
            return spec[:i].strip(), spec[i + 2:].strip()
    return spec.strip(), ''


def type_parts(t):
    """A declaration's type into (type, dimension) as the variable records hold it."""
    t = ' '.join(t.split())
    m = re.fullmatch(r'ARRAY\s*\[(.*)\]\s*OF\s+(.*)', t, re.I | re.S)
    if m:
        inner, dim = type_parts(m.group(2))
        if dim and not dim.startswith(':'):
            raise Skip('array of array')
        return inner, '[' + m.group(1).replace(' ', '') + ']' + dim
    m = re.fullmatch(r'(W?STRING)\s*[\[(]\s*(\d+)\s*[\])]', t, re.I)
    if m:
        return m.group(1).upper(), ':' + m.group(2)
    if re.match(r'(REF_TO|REFERENCE\s+TO|POINTER\s+TO)\b', t, re.I):
        raise Skip('reference type ' + t)
    if '(' in t:
        raise Skip('inline type ' + t)
    up = t.upper()
    if up == 'TIME_OF_DAY':
        up = 'TOD'
    if up == 'DATE_AND_TIME':
        up = 'DT'
    return (up if up in ELEMENTARY else t), ''


def type_decls(body):
    """The declarations of a TYPE block; a structure's members hold their own semicolons."""
    pos, decls = 0, []
    while body[pos:].strip():
        m = re.compile(r'\s*\w+\s*:\s*STRUCT\b', re.I).match(body, pos)
        if m:
            end = re.compile(r'\bEND_STRUCT\b\s*;?', re.I).search(body, m.end())
            decls.append(body[pos:end.end()].strip().rstrip(';'))
            pos = end.end()
            continue
        rest = split_top(body[pos:])
        decls.append(rest[0])
        nxt = body.find(rest[0], pos) + len(rest[0])
        semi = body.find(';', nxt)
        pos = len(body) if semi < 0 else semi + 1
    return decls


def read_types(body, out):
    for decl in type_decls(body):
        name, spec = decl.split(':', 1)
        name = name.strip()
        spec = spec.strip()
        m = re.fullmatch(r'STRUCT\b(.*)END_STRUCT', spec, re.I | re.S)
        if m:
            out.append(['T', 'S', name])
            for member in split_top(m.group(1)):
                names, mspec = member.split(':', 1)
                mtype, minit = split_init(mspec)
                t, dim = type_parts(mtype)
                for mn in names.split(','):
                    out.append(['M', mn.strip(), t, dim, minit])
            continue
        base, init = split_init(spec)
        m = re.fullmatch(r'\((.*)\)', base, re.S)
        if m:
            out.append(['T', 'E', name, '', init])
            for item in split_top(m.group(1), ','):
                iname, ival = split_init(item)
                out.append(['I', iname, ival])
            continue
        m = re.fullmatch(r'(\w+)\s*\((.*)\)', base, re.S)
        if m and '..' in m.group(2):
            lo, hi = m.group(2).split('..')
            out.append(['T', 'R', name, m.group(1).upper(), lo.strip(), hi.strip(), init])
            continue
        if m:
            out.append(['T', 'E', name, m.group(1).upper(), init])
            for item in split_top(m.group(2), ','):
                iname, ival = split_init(item)
                out.append(['I', iname, ival])
            continue
        t, dim = type_parts(base)
        if dim and not dim.startswith(':'):
            out.append(['T', 'A', name, t, dim, init])
        else:
            if dim:
                raise Skip('named STRING type with a length')
            out.append(['T', 'D', name, t, init])


SCOPES = {'VAR': 'L', 'VAR_INPUT': 'I', 'VAR_OUTPUT': 'O', 'VAR_IN_OUT': 'IO', 'VAR_TEMP': 'T',
          'VAR_EXTERNAL': 'E', 'VAR_GLOBAL': 'G'}


def read_vars(text, pos, out, slots):
    """The VAR blocks from `pos`; the position after the last one."""
    while True:
        m = re.compile(r'\s*(VAR_INPUT|VAR_OUTPUT|VAR_IN_OUT|VAR_TEMP|VAR_EXTERNAL|VAR_GLOBAL|VAR)\b'
                       r'((?:\s+(?:CONSTANT|RETAIN|NON_RETAIN|PERSISTENT))*)', re.I).match(text, pos)
        if not m:
            return pos
        end = re.compile(r'\bEND_VAR\b', re.I).search(text, m.end())
        if not end:
            raise Skip('no END_VAR')
        scope = SCOPES[m.group(1).upper()]
        constant = '1' if 'CONSTANT' in m.group(2).upper() else ''
        for decl in split_top(text[m.end():end.start()]):
            names, spec = decl.split(':', 1) if ':' in decl else (decl, '')
            if re.search(r'\bAT\b', names, re.I):
                raise Skip('located variable')
            vtype, init = split_init(spec)
            t, dim = type_parts(vtype)
            for n in names.split(','):
                n = n.strip()
                out.append(['V', scope, n, t, dim, init, constant])
                if slots is not None:
                    slots.append((n, t, dim))
        pos = end.end()


def convert(src):
    text = strip_comments(src)
    out, slots, pos = [], [], 0
    program_seen = False
    pou_re = re.compile(r'\s*(TYPE|PROGRAM|FUNCTION_BLOCK|FUNCTION|VAR_GLOBAL|CONFIGURATION|CLASS|INTERFACE|'
                        r'NAMESPACE|ACTION)\b', re.I)
    while True:
        m = pou_re.match(text, pos)
        if not m:
            if text[pos:].strip():
                raise Skip('text the reader does not know: ' + text[pos:pos + 40].strip())
            break
        kw = m.group(1).upper()
        if kw == 'TYPE':
            end = re.compile(r'\bEND_TYPE\b', re.I).search(text, m.end())
            read_types(text[m.end():end.start()], out)
            pos = end.end()
            continue
        if kw == 'VAR_GLOBAL':
            if program_seen:
                raise Skip('a global after the program')
            pos = read_vars(text, m.start(), out, slots)
            continue
        if kw not in ('PROGRAM', 'FUNCTION_BLOCK', 'FUNCTION'):
            raise Skip(kw)
        end = re.compile(r'\bEND_' + kw + r'\b', re.I).search(text, m.end())
        if not end:
            raise Skip('no END_' + kw)
        head = re.compile(r'\s*(\w+)\s*(?::\s*([\w\[\]() ]+?)\s*(?=\bVAR|\n|;|$))?', re.I).match(text, m.end())
        name = head.group(1)
        result = head.group(2) or ''
        if kw == 'FUNCTION' and not result:
            h2 = re.compile(r'\s*\w+\s*:\s*([\w\[\]()]+)', re.I).match(text, m.end())
            result = h2.group(1) if h2 else ''
        if re.search(r'\b(EXTENDS|IMPLEMENTS|METHOD)\b', text[m.end():end.start()], re.I):
            raise Skip('object-oriented block')
        out.append(['P', kw, name, type_parts(result)[0] if result else ''])
        if kw == 'PROGRAM':
            if program_seen:
                raise Skip('two programs')
            program_seen = True
        pos = read_vars(text, head.end(), out, slots if kw == 'PROGRAM' else None)
        out.append(['B', text[pos:end.start()].strip('\n') + '\n'])
        pos = end.end()
    if not program_seen:
        raise Skip('no program')
    return out, slots


def rust_value(v):
    v = v.strip()
    consts = {'PI': 3.141592653589793, 'E': 2.718281828459045, 'FRAC_PI_2': 1.5707963267948966,
              'FRAC_PI_4': 0.7853981633974483, 'SQRT_2': 1.4142135623730951}
    m = re.fullmatch(r'(-?[\d.]+\s*\*\s*)?std::f(?:32|64)::consts::(\w+)', v)
    if m:
        k = consts[m.group(2)]
        return repr(float(m.group(1).rstrip(' *')) * k if m.group(1) else k)
    m = re.fullmatch(r'(-?)(?:(?:i|u)(?:8|16|32|64)::(MAX|MIN))', v)
    if m:
        raise Skip('value ' + v)
    m = re.fullmatch(r'(-?)(0x[0-9A-Fa-f_]+|[\d_]+)_?(u8|u16|u32|u64|i32|i64)?(?:\s+as\s+(i32|i64))?', v)
    if m:
        n = int(m.group(2).replace('_', ''), 0)
        if m.group(1):
            n = -n
        if m.group(4) == 'i32' and n >= 1 << 31:
            n -= 1 << 32
        if m.group(4) == 'i64' and n >= 1 << 63:
            n -= 1 << 64
        return str(n)
    m = re.fullmatch(r'-?[\d_]*\.?[\d_]+(?:[eE]-?\d+)?(?:_?f(?:32|64))?', v)
    if m:
        return v.replace('_', '').replace('f32', '').replace('f64', '')
    raise Skip('value ' + v)


CASE = re.compile(r'^(e2e_(i32|i64|f32|f64)(_near|_with)?)!\(\s*(?:#\[[^\]]*\]\s*)*(\w+),\s*(.*?)^\);', re.M | re.S)


def rust_string(s):
    s = s.strip()
    m = re.match(r'r(#*)"(.*?)"\1', s, re.S)
    if m:
        return m.group(2), s[m.end():]
    if not s.startswith('"'):
        raise Skip('source is no literal')
    i, out = 1, []
    while s[i] != '"':
        if s[i] == '\\':
            nxt = s[i + 1]
            if nxt == '\n':
                i += 2
                while s[i] in ' \t\n':
                    i += 1
                continue
            out.append({'n': '\n', 't': '\t', '\\': '\\', '"': '"', "'": "'", '0': '\0'}.get(nxt, '\\' + nxt))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return ''.join(out), s[i + 1:]


FN_HEAD = re.compile(r'^fn (\w+)\(([^{]*?)\)\s*(?:->[^{]*)?\{(.*?)\n\}', re.S | re.M)


class FnMatch:
    """A test function with the attributes above it, up to the item before."""

    def __init__(self, text, m):
        start = max(text.rfind('\n}', 0, m.start()), text.rfind(';\n', 0, m.start()), 0)
        self.parts = (text[start:m.start()], m.group(1), m.group(2), m.group(3))

    def groups(self):
        return self.parts

    def group(self, n):
        return self.parts[n - 1] if n else ''.join(self.parts)


class FnFinder:
    def finditer(self, text):
        return (FnMatch(text, m) for m in FN_HEAD.finditer(text))


FN = FnFinder()
class CaseMatch:
    def __init__(self, name, args):
        self.parts = (name, args)

    def group(self, n):
        return self.parts[n - 1]


class CaseFinder:
    """Each #[case::name(...)] with its brackets balanced, over lines."""

    def finditer(self, attrs):
        for m in re.finditer(r'#\[case(?:::(\w+))?\(', attrs):
            depth, i = 1, m.end()
            while depth and i < len(attrs):
                if attrs[i] == '"':
                    i = attrs.index('"', i + 1)
                depth += attrs[i] in '(['
                depth -= attrs[i] in ')]'
                i += 1
            yield CaseMatch(m.group(1), attrs[m.end():i - 1])


CASE_ATTR = CaseFinder()


def rust_args(text):
    """The arguments of a #[case(...)]: strings unquoted, anything else as written."""
    out, rest = [], text.strip()
    while rest:
        if rest.startswith('"') or rest.startswith('r"') or rest.startswith('r#'):
            value, rest = rust_string(rest)
        else:
            parts = split_top(rest, ',')
            value = parts[0]
            rest = rest[rest.find(value) + len(value):]
        out.append(value)
        rest = rest.strip()
        if rest.startswith(','):
            rest = rest[1:].strip()
    return out


def fn_cases(path, text):
    """The cases of plain #[test] and #[rstest] functions that run one scan
    and read slots: (name, source, [(slot, kind, expected)], dialect text)."""
    for m in FN.finditer(text):
        attrs, name, params, body = m.groups()
        if '#[test]' not in attrs and '#[rstest]' not in attrs:
            continue
        if 'run_round' in body or 'drive_fb' in body or 'parse_and_run(' not in body:
            continue
        src = re.search(r'let source = (format!\(\s*)?((?:r#*)?")', body)
        if not src:
            continue
        literal, _ = rust_string(body[src.start(2):])
        asserts = re.findall(r'assert_eq!\(\s*bufs\.vars\[(\d+)\]\.as_(i32|i64|f32|f64)\(\)(?:\s+as\s+\w+)?,'
                             r'\s*([^,;]+?)(?:\s+as\s+\w+)?\s*[,)]',
                             body)
        strings = re.findall(r'assert_eq!\(\s*read_string\(&bufs\.data_region,\s*0\),\s*([^,;]+?)\s*[,)]', body)
        if not asserts and not strings:
            continue
        names = re.findall(r'#\[case\]\s*(\w+)\s*:', params)
        rows = [(name, [])] if '#[rstest]' not in attrs else [
            (name + '::' + (c.group(1) or str(k)), rust_args(c.group(2))) for k, c in enumerate(CASE_ATTR.finditer(attrs))]
        for case_name, args in rows:
            values = dict(zip(names, args))
            source = literal
            if src.group(1):
                source = re.sub(r'\{(\w+)\}', lambda v: values.get(v.group(1), v.group(0)), source)
                source = source.replace('{{', '{').replace('}}', '}')
            out = [(int(i), k, values.get(e, e)) for i, k, e in asserts]
            out += [(-1, 'str', values.get(e, e)) for e in strings]
            yield case_name, source, out, body


def fb_cases(text):
    """The block-driving tables: (name, source, steps), each step ('W', slot,
    value), ('R', microseconds) or ('X', slot, value), pulses spelled out."""
    consts = {}
    for c in re.finditer(r'const (\w+): &str = ', text):
        consts[c.group(1)] = rust_string(text[c.end():])[0]
    for m in FN.finditer(text):
        attrs, name, params, body = m.groups()
        if '#[rstest]' not in attrs or 'drive_fb(' not in body:
            continue
        fixed = re.search(r'drive_fb\((\w+),', body).group(1)
        for k, c in enumerate(CASE_ATTR.finditer(attrs)):
            args = split_top(c.group(2), ',')
            source = consts.get(args[0]) if len(args) == 2 else consts.get(fixed)
            if source is None:
                continue
            steps = []
            for st in re.finditer(r'(Write|Expect)\((\d+),\s*(-?[\w_]+)\)|Run\(([\d_]+)\)|'
                                  r'Pulse\s*\{\s*var:\s*(\d+),\s*n:\s*(\d+),\s*time_base:\s*([\d_]+)\s*\}',
                                  args[-1]):
                if st.group(1):
                    steps.append(('W' if st.group(1) == 'Write' else 'X', int(st.group(2)), st.group(3)))
                elif st.group(4):
                    steps.append(('R', int(st.group(4).replace('_', ''))))
                else:
                    var, n, base = int(st.group(5)), int(st.group(6)), int(st.group(7).replace('_', ''))
                    for i in range(n):
                        steps += [('W', var, '1'), ('R', base + 2 * i), ('W', var, '0'), ('R', base + 2 * i + 1)]
            yield name + '::' + (c.group(1) or str(k)), source, steps


def round_cases(text):
    """The plain tests that run rounds by hand, written out step by step; one
    that loops or reads anything else is left out."""
    for m in FN.finditer(text):
        attrs, name, params, body = m.groups()
        if '#[test]' not in attrs or 'parse_and_run_rounds(source, &CompilerOptions::default()' not in body:
            continue
        if re.search(r'\bfor\b|\bwhile\b|\bloop\b', body):
            continue
        src = re.search(r'let source = ((?:r#*)?")', body)
        if not src:
            continue
        source = rust_string(body[src.start(1):])[0]
        steps = []
        event = re.compile(r'run_round\(([\d_]+)\)|'
                           r'assert_eq!\(\s*vm\.read_variable(?:_i64)?\(VarIndex::new\((\d+)\)\)\.unwrap\(\),\s*(-?[\w_]+)|'
                           r'write_variable(?:_i64)?\(VarIndex::new\((\d+)\),\s*(-?[\w_]+)\)|'
                           r'(read_variable|write_variable)')
        for e in event.finditer(body[src.end():]):
            if e.group(1):
                steps.append(('R', int(e.group(1).replace('_', ''))))
            elif e.group(2):
                steps.append(('X', int(e.group(2)), e.group(3)))
            elif e.group(4):
                steps.append(('W', int(e.group(4)), e.group(5)))
            else:
                steps = None
                break
        if steps and any(st[0] == 'X' for st in steps):
            yield name, source, steps


def emit_steps(case_name, src, steps):
    records, slots = convert(src)
    lines = [['C', case_name]] + records
    for st in steps:
        if st[0] == 'R':
            lines.append(['R', str(st[1])])
            continue
        if st[1] >= len(slots):
            raise Skip('slot %d past the variables' % st[1])
        vname = slots[st[1]][0]
        lines.append(['W' if st[0] == 'W' else 'X', vname, 'i32', rust_value(st[2]), ''])
    for rec in lines:
        print('\t'.join(esc(f) for f in rec))


def emit(case_name, src, asserts, dialect, tol=''):
    records, slots = convert(src)
    if re.search(r'Dialect::(Rusty|Codesys|TwinCat)', dialect):
        # The uptime globals these dialects bind take the first two slots.
        slots = [('', '', ''), ('', '', '')] + slots
    lines = [['C', case_name]] + records
    for idx, kind, value in asserts:
        if kind == 'str':
            texts = [n for n, t, d in slots if t == 'STRING']
            if not texts:
                raise Skip('no STRING to read')
            if value.startswith('"'):
                value = rust_string(value)[0]
            lines.append(['X', texts[0], 'str', value, ''])
            continue
        if idx >= len(slots):
            raise Skip('slot %d past the variables' % idx)
        vname, vtype, vdim = slots[idx]
        if not vname:
            raise Skip('asserted slot is the uptime global')
        if vdim and not vdim.startswith(':'):
            raise Skip('asserted slot is an array')
        lines.append(['X', vname, kind, rust_value(value), tol])
    for rec in lines:
        print('\t'.join(esc(f) for f in rec))


def main():
    root = sys.argv[1]
    taken = skipped = 0
    for path in sorted(glob.glob(os.path.join(root, 'end_to_end*.rs'))):
        text = open(path, encoding='utf-8').read()
        for case_name, src, steps in fb_cases(text):
            try:
                emit_steps(os.path.basename(path)[:-3] + '::' + case_name, src, steps)
                taken += 1
            except (Skip, ValueError, IndexError, AttributeError, KeyError) as e:
                skipped += 1
                print('skip\t%s::%s\t%s' % (os.path.basename(path), case_name, e), file=sys.stderr)
        for case_name, src, steps in round_cases(text):
            try:
                emit_steps(os.path.basename(path)[:-3] + '::' + case_name, src, steps)
                taken += 1
            except (Skip, ValueError, IndexError, AttributeError, KeyError) as e:
                skipped += 1
                print('skip\t%s::%s\t%s' % (os.path.basename(path), case_name, e), file=sys.stderr)
        for case_name, src, asserts, body in fn_cases(path, text):
            try:
                emit(os.path.basename(path)[:-3] + '::' + case_name, src, asserts, body)
                taken += 1
            except (Skip, ValueError, IndexError, AttributeError, KeyError) as e:
                skipped += 1
                print('skip\t%s::%s\t%s' % (os.path.basename(path), case_name, e), file=sys.stderr)
    for path in sorted(glob.glob(os.path.join(root, 'end_to_end*.rs'))):
        text = open(path, encoding='utf-8').read()
        for m in CASE.finditer(text):
            kind, near, name, rest = m.group(2), m.group(3), m.group(4), m.group(5)
            try:
                tol = ''
                if near == '_near':
                    tol, rest = rest.split(',', 1)
                    tol = rust_value(tol)
                elif near == '_with':
                    depth, i = 0, 0
                    while True:
                        c = rest[i]
                        depth += c in '({'
                        depth -= c in ')}'
                        if c == ',' and depth == 0:
                            break
                        i += 1
                    rest = rest[i + 1:]
                src, rest = rust_string(rest)
                asserts = re.findall(r'\(\s*(\d+)\s*,\s*((?:[^()]|\([^()]*\))+?)\s*\)', rest)
                if not asserts:
                    raise Skip('no asserted value')
                emit(os.path.basename(path)[:-3] + '::' + name, src,
                     [(int(i), kind, v) for i, v in asserts], m.group(0), tol)
                taken += 1
            except (Skip, ValueError, IndexError, AttributeError) as e:
                skipped += 1
                print('skip\t%s::%s\t%s' % (os.path.basename(path), name, e), file=sys.stderr)
    print('taken %d, skipped %d' % (taken, skipped), file=sys.stderr)


if __name__ == '__main__':
    main()
