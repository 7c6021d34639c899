// The bill of materials: the layout's track pieces by maker, its locomotives
// and wagons, with the cutting plan of flexible track on request; copied as
// text, saved as a CSV file or printed.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { closePrintScreen, exportBillOfMaterials, printWindow, readBillOfMaterials } from '../../actions/printing';
import type { BillOfMaterials } from '../../bridge/types';
import {
  BOM_CATEGORIES,
  DEFAULT_BOM_OPTIONS,
  bomFileName,
  bomRows,
  bomText,
  bomTitle,
  bomTotals,
  cuttingPlanAvailable,
  isBomEmpty,
  readBill,
  type BomOptions,
  type BomRow,
} from '../../lib/billOfMaterials';
import { errorAsText } from '../../lib/messages';
import { Dialog, DialogSpacer } from '../kit/Dialog';
import { PrintLayer, type StatusLine, StatusArea } from './PrintLayer';
import './printing.css';

export const COPIED_MS = 2000;
const LIST_PAGE = '@page { margin: 12mm; }';
export const BOM_DRAWN_MEASURE = 'ferrovanta:bom-drawn';

/** The clipboard when the page may use it, else the old copy command on a hidden text area. */
export async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  try {
    area.select();
    if (!document.execCommand('copy')) throw new Error('copy refused');
  } finally {
    area.remove();
  }
}

function BomTable({ rows }: { rows: BomRow[] }) {
  const { t } = useTranslation();
  return (
    <table className="fvu-bom-table" data-testid="bom-table">
      <thead>
        <tr>
          <th className="fvu-bom-quantity">{t('bom.columns.quantity')}</th>
          <th>{t('bom.columns.reference')}</th>
          <th>{t('bom.columns.label')}</th>
          <th>{t('bom.columns.type')}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, index) => {
          switch (row.kind) {
            case 'category':
              return (
                <tr key={index} className="fvu-bom-category" data-testid={`bom-category-${row.category}`}>
                  <th colSpan={4}>{t(`bom.categories.${row.category}`)}</th>
                </tr>
              );
            case 'vendor':
              return (
                <tr key={index} className="fvu-bom-vendor" data-testid="bom-vendor">
                  <th colSpan={4}>{row.vendor}</th>
                </tr>
              );
            case 'track':
              return (
                <tr key={index} data-testid="bom-line" data-kind="track" data-reference={row.line.reference}>
                  <td className="fvu-bom-quantity">{row.quantity}</td>
                  <td className="fvu-bom-reference">{row.line.reference}</td>
                  <td>
                    <span>{row.label}</span>
                    {row.cutBadge > 0 ? (
                      <span className="fvu-bom-badge" title={t('bom.cut_badge_tt')} data-testid="bom-cut-badge">
                        {t('bom.cut_badge', { count: row.cutBadge })}
                      </span>
                    ) : null}
                    {row.detail ? <div className="fvu-bom-detail">{row.detail}</div> : null}
                    {row.bars.length > 0 ? (
                      <ol className="fvu-bom-bars" data-testid="bom-bars">
                        {row.bars.map((bar, barIndex) => (
                          <li key={barIndex}>
                            {t('bom.cut_plan.rail', { index: barIndex + 1 })} {bar}
                          </li>
                        ))}
                      </ol>
                    ) : null}
                  </td>
                  <td>{row.type}</td>
                </tr>
              );
            case 'locomotive':
              return (
                <tr key={index} data-testid="bom-line" data-kind="locomotive">
                  <td className="fvu-bom-quantity">{row.quantity}</td>
                  <td />
                  <td>
                    <span>{row.label}</span>
                    <div className="fvu-bom-detail">{row.detail}</div>
                  </td>
                  <td>{row.type}</td>
                </tr>
              );
            case 'wagon':
              return (
                <tr key={index} data-testid="bom-line" data-kind="wagon">
                  <td className="fvu-bom-quantity">{row.quantity}</td>
                  <td />
                  <td>
                    {row.color ? <span className="fvu-bom-swatch" style={{ background: row.color }} /> : null}
                    <span>{row.label}</span>
                    <div className="fvu-bom-detail">{row.detail}</div>
                  </td>
                  <td>{row.type}</td>
                </tr>
              );
          }
        })}
      </tbody>
    </table>
  );
}

export function BillOfMaterialsDialog() {
  const { t, i18n } = useTranslation();
  const language = i18n.language || 'en';
  const [bill, setBill] = useState<BillOfMaterials | null>(null);
  const [projectName, setProjectName] = useState('');
  const [options, setOptions] = useState<BomOptions>(DEFAULT_BOM_OPTIONS);
  const [status, setStatus] = useState<StatusLine | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const replied = useRef(0);

  // For the page benchmark: the reply to the list on screen.
  useLayoutEffect(() => {
    if (bill && replied.current) performance.measure?.(BOM_DRAWN_MEASURE, { start: replied.current, end: performance.now() });
  }, [bill]);

  useEffect(() => {
    let live = true;
    readBillOfMaterials().then(
      (read) => {
        if (!live) return;
        replied.current = performance.now();
        setBill(read.bill);
        setProjectName(read.projectName);
      },
      (error: unknown) => {
        if (!live) return;
        setBill(readBill(null));
        setStatus({ text: t('bom.load_error', { error: errorAsText(error) }), error: true });
      },
    );
    return () => {
      live = false;
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
    // Read once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const list = bill ?? readBill(null);
  const rows = bomRows(list, options, t, language);
  const totals = bomTotals(list, options);
  const empty = isBomEmpty(list, options);
  const planAvailable = cuttingPlanAvailable(list, options);
  const title = bomTitle(projectName, t);

  const copy = async () => {
    try {
      await copyText(bomText(list, options, '\t', t, language));
      setCopied(true);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      setStatus({ text: t('bom.copy_error'), error: true });
    }
  };
  const exportCsv = async () => {
    try {
      const path = await exportBillOfMaterials(bomText(list, options, ';', t, language), bomFileName(projectName, t));
      if (path) setStatus({ text: t('bom.exported', { path }), error: false });
    } catch (error) {
      setStatus({ text: t('bom.export_error', { error: errorAsText(error) }), error: true });
    }
  };
  const print = async () => {
    try {
      await printWindow();
    } catch (error) {
      setStatus({ text: t('bom.print_error', { error: errorAsText(error) }), error: true });
    }
  };

  return (
    <PrintLayer kind="list" page={LIST_PAGE}>
      <Dialog
        title={title}
        subtitle={t('bom.subtitle')}
        icon="list"
        size="lg"
        closable
        testId="bom-dialog"
        onClose={closePrintScreen}
        actions={
          <>
            <StatusArea status={status} testId="bom-status" />
            <DialogSpacer />
            <button type="button" className="fvu-button" disabled={empty} data-testid="bom-copy" onClick={() => void copy()}>
              {t(copied ? 'bom.copied' : 'bom.copy')}
            </button>
            <button type="button" className="fvu-button" disabled={empty} data-testid="bom-export" onClick={() => void exportCsv()}>
              {t('bom.export_csv')}
            </button>
            <button type="button" className="fvu-button fvu-button--primary" disabled={empty} data-testid="bom-print" onClick={() => void print()}>
              {t('bom.print')}
            </button>
          </>
        }
      >
        <div className="fvu-bom-options" role="group">
          <span className="fvu-bom-options-label">{t('bom.show')}</span>
          {BOM_CATEGORIES.map((category) => (
            <label key={category} className="fvu-check">
              <input
                type="checkbox"
                checked={options[category]}
                data-testid={`bom-show-${category}`}
                onChange={(event) => setOptions({ ...options, [category]: event.target.checked })}
              />
              {t(`bom.categories.${category}`)}
            </label>
          ))}
          <label className="fvu-check" title={t('bom.cutting_plan_option_tt')}>
            <input
              type="checkbox"
              checked={options.cuttingPlan && planAvailable}
              disabled={!planAvailable}
              data-testid="bom-cutting-plan"
              onChange={(event) => setOptions({ ...options, cuttingPlan: event.target.checked })}
            />
            {t('bom.cutting_plan_option')}
          </label>
        </div>
        {bill === null ? (
          <p className="fvu-hint" data-testid="bom-loading">{t('bom.loading')}</p>
        ) : empty ? (
          <p className="fvu-hint" data-testid="bom-empty">{t('bom.empty')}</p>
        ) : (
          <BomTable rows={rows} />
        )}
        <div className="fvu-bom-total" data-testid="bom-total">
          {t('bom.total', { quantity: totals.quantity, references: totals.references })}
        </div>
      </Dialog>
      <div className="fvu-print-only fvu-bom-print" data-testid="bom-printed">
        <h1>{title}</h1>
        <p>{t('bom.printed_on', { date: new Date().toLocaleDateString(language) })}</p>
        {empty ? null : <BomTable rows={rows} />}
      </div>
    </PrintLayer>
  );
}
