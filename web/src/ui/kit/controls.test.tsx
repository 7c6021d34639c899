// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChevronSelect, InfoTip, InlineField, NumberInput, Segmented, Select, stepOption } from './controls';
import { leaveField, parseTyped, type NumberRules } from './numberInput';

afterEach(cleanup);

describe('number input rules', () => {
  const cases: { name: string; text: string; rules: NumberRules; typed: ReturnType<typeof parseTyped>; left: { text: string; valid: boolean } }[] = [
    { name: 'an integer', text: '42', rules: {}, typed: { valid: true, value: 42 }, left: { text: '42', valid: true } },
    { name: 'a decimal in an integer field passes its whole part', text: '12.5', rules: {}, typed: { valid: true, value: 12 }, left: { text: '12', valid: true } },
    { name: 'a decimal in a decimal field', text: '12.5', rules: { float: true }, typed: { valid: true, value: 12.5 }, left: { text: '12.5', valid: true } },
    { name: 'a comma as decimal point', text: '0,75', rules: { float: true }, typed: { valid: true, value: 0.75 }, left: { text: '0.75', valid: true } },
    { name: 'not a number: invalid, the old value back on leaving', text: 'abc', rules: {}, typed: { valid: false }, left: { text: '7', valid: true } },
    { name: 'a number with letters after it', text: '12abc', rules: {}, typed: { valid: false }, left: { text: '7', valid: true } },
    { name: 'above the range, refused: the text stays, invalid', text: '9', rules: { min: 1, max: 8, rejectOutOfRange: true }, typed: { valid: false }, left: { text: '9', valid: false } },
    { name: 'above the range, clamped', text: '9', rules: { min: 1, max: 8 }, typed: { valid: true, value: 8 }, left: { text: '8', valid: true } },
    { name: 'below the range, clamped', text: '-3', rules: { min: 1, max: 8 }, typed: { valid: true, value: 1 }, left: { text: '1', valid: true } },
    { name: 'emptied with an empty value', text: '', rules: { emptyValue: 0 }, typed: { valid: true, value: 0 }, left: { text: '', valid: true } },
    { name: 'emptied without an empty value', text: '', rules: {}, typed: { valid: false }, left: { text: '7', valid: true } },
    { name: 'the empty value typed shows empty', text: '0', rules: { emptyValue: 0 }, typed: { valid: true, value: 0 }, left: { text: '', valid: true } },
  ];

  it.each(cases)('$name', ({ text, rules, typed, left }) => {
    expect(parseTyped(text, rules)).toEqual(typed);
    expect(leaveField(text, 7, rules)).toEqual(left);
  });
});

describe('number input field', () => {
  function Harness({ initial, rules, onValidity }: { initial: number; rules: NumberRules; onValidity?: (valid: boolean) => void }) {
    const [value, setValue] = useState(initial);
    return (
      <>
        <NumberInput value={value} onChange={setValue} onValidityChange={onValidity} testId="number" {...rules} />
        <output data-testid="value">{value}</output>
        <button type="button" onClick={() => setValue(100)}>
          outside
        </button>
        <button type="button" onClick={() => setValue(55)}>
          later
        </button>
      </>
    );
  }

  it('keeps the typed text, passes the value and puts the old one back after rubbish', async () => {
    const user = userEvent.setup();
    const validity = vi.fn();
    render(<Harness initial={5} rules={{}} onValidity={validity} />);
    const input = screen.getByTestId('number') as HTMLInputElement;
    await user.clear(input);
    await user.type(input, '12.5');
    expect(input.value).toBe('12.5');
    expect(screen.getByTestId('value').textContent).toBe('12');
    await user.clear(input);
    await user.type(input, 'abc');
    expect(validity).toHaveBeenLastCalledWith(false);
    await user.tab();
    expect(input.value).toBe('12');
    expect(validity).toHaveBeenLastCalledWith(true);
  });

  it('refuses out of range with rejectOutOfRange and keeps the text after leaving', async () => {
    const user = userEvent.setup();
    const validity = vi.fn();
    render(<Harness initial={3} rules={{ min: 1, max: 8, rejectOutOfRange: true }} onValidity={validity} />);
    const input = screen.getByTestId('number') as HTMLInputElement;
    await user.clear(input);
    await user.type(input, '9');
    expect(screen.getByTestId('value').textContent).toBe('3');
    await user.tab();
    expect(input.value).toBe('9');
    expect(validity).toHaveBeenLastCalledWith(false);
  });

  it('does not replace the typed text with an outside change while focused, and follows it after', () => {
    render(<Harness initial={3} rules={{}} />);
    const input = screen.getByTestId('number') as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '4' } });
    act(() => screen.getByText('outside').click());
    expect(screen.getByTestId('value').textContent).toBe('100');
    expect(input.value).toBe('4');
    fireEvent.blur(input);
    act(() => screen.getByText('later').click());
    expect(input.value).toBe('55');
  });

  it('shows the empty value as an empty field', () => {
    render(<Harness initial={0} rules={{ emptyValue: 0 }} />);
    expect((screen.getByTestId('number') as HTMLInputElement).value).toBe('');
  });
});

describe('keyboard choices', () => {
  it.each([
    { current: 'b', direction: 1, expected: 'c' },
    { current: 'c', direction: 1, expected: 'a' },
    { current: 'a', direction: -1, expected: 'c' },
    { current: 'x', direction: 1, expected: 'a' },
    { current: 'x', direction: -1, expected: 'c' },
  ] as const)('from $current by $direction: $expected', ({ current, direction, expected }) => {
    expect(stepOption(['a', 'b', 'c'], current as string, direction)).toBe(expected);
  });

  const options = [
    { value: 'z21', label: 'Z21' },
    { value: 'ecos', label: 'ECoS' },
    { value: 'lenz', label: 'Lenz' },
  ];

  function SelectHarness() {
    const [value, setValue] = useState('z21');
    return (
      <>
        <Select options={options} value={value} onChange={setValue} testId="select" />
        <span data-testid="chosen">{value}</span>
        <span>elsewhere</span>
      </>
    );
  }

  it('a select opens with Enter, steps with the arrows (wrapping), closes with Escape or a press outside', async () => {
    const user = userEvent.setup();
    render(<SelectHarness />);
    const button = screen.getByTestId('select');
    button.focus();
    await user.keyboard('{ArrowDown}');
    expect(screen.getByTestId('chosen').textContent).toBe('z21'); // closed: arrows do nothing
    await user.keyboard('{Enter}');
    expect(screen.getByRole('listbox')).toBeTruthy();
    await user.keyboard('{ArrowUp}');
    expect(screen.getByTestId('chosen').textContent).toBe('lenz');
    await user.keyboard('{ArrowDown}');
    expect(screen.getByTestId('chosen').textContent).toBe('z21');
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('Z21');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();
    await user.click(button);
    expect(screen.getByRole('listbox')).toBeTruthy();
    await user.click(screen.getByText('elsewhere'));
    expect(screen.queryByRole('listbox')).toBeNull();
    await user.click(button);
    await user.click(screen.getByText('ECoS'));
    expect(screen.getByTestId('chosen').textContent).toBe('ecos');
  });

  function SegmentedHarness() {
    const [value, setValue] = useState('z21');
    return <Segmented options={options} value={value} onChange={setValue} />;
  }

  it('a segmented choice moves with the arrows (wrapping), Home and End; only the current option is tabbable', async () => {
    const user = userEvent.setup();
    render(<SegmentedHarness />);
    const checked = () => screen.getByRole('radio', { checked: true }).textContent;
    await user.tab();
    expect(document.activeElement?.textContent).toBe('Z21');
    await user.keyboard('{ArrowLeft}');
    expect(checked()).toBe('Lenz');
    await user.keyboard('{ArrowRight}');
    expect(checked()).toBe('Z21');
    await user.keyboard('{ArrowDown}');
    expect(checked()).toBe('ECoS');
    await user.keyboard('{End}');
    expect(checked()).toBe('Lenz');
    await user.keyboard('{Home}');
    expect(checked()).toBe('Z21');
    expect(screen.getAllByRole('radio').map((radio) => radio.tabIndex)).toEqual([0, -1, -1]);
  });

  it('a chevron select is the browser\'s own, labelled by its inline field', async () => {
    const user = userEvent.setup();
    const chosen = vi.fn();
    render(
      <InlineField label="Station" htmlFor="station">
        <ChevronSelect id="station" options={options} value="ecos" onChange={chosen} />
      </InlineField>,
    );
    const select = screen.getByLabelText('Station') as HTMLSelectElement;
    expect(select.tagName).toBe('SELECT');
    expect(select.value).toBe('ecos');
    await user.selectOptions(select, 'lenz');
    expect(chosen).toHaveBeenCalledWith('lenz');
  });
});

describe('an info tip', () => {
  it('follows a new text and label given by the form around it', async () => {
    const { rerender } = render(<InfoTip label="Height" text="first" />);
    rerender(<InfoTip label="Height" text="first" />);
    rerender(<InfoTip label="Level" text="second" />);
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-label')).toContain('Level');
    await userEvent.hover(button);
    expect(screen.getByRole('tooltip').textContent).toBe('second');
  });
});
